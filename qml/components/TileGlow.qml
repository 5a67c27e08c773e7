import QtQuick

// The accent glow around a tile (the sign-up page's logo tile, a chosen plan), drawn as a picture
// of its corner stretched along the tile's edges (tools/assets/make_glow_assets.py draws them).
// Not a shader effect: the effects module, once loaded, keeps about 7 MiB of private memory for
// the rest of the run. Fill the tile with it; it reaches past the tile by its kind's glow radius.
BorderImage {
    id: root
    // "logo" (radius 21.3, glow 26) or "plan" (radius 18, glow 18): the values the pictures were
    // drawn with.
    property string kind: "plan"

    readonly property int _reach: kind === "logo" ? 26 : 18
    readonly property int _border: kind === "logo" ? 50 : 38

    anchors.margins: -_reach
    source: "../assets/glow_" + kind + ".png"
    border { left: _border; top: _border; right: _border; bottom: _border }
    smooth: true
}
