import QtQuick

// The accent glow around a tile (the 80-unit logo tile, a chosen plan), drawn as a picture
// (tools/assets/make_glow_assets.py draws them). Not a shader effect: the effects module, once
// loaded, keeps about 7 MiB of private memory for the rest of the run. Fill the tile with it; it
// reaches past the tile by its kind's glow radius.
// The pictures are not kept in the image cache: a few KiB each, and on Qt 6.4 a cached picture
// drawn as a nine-patch outlives the scene graph at exit.
Item {
    id: root
    // "logo": the whole glow around the 80-unit logo tile (radius 21.3, glow 26).
    // "plan": a chosen plan's card of any size (radius 18, glow 18), its corner stretched.
    property string kind: "plan"

    readonly property int _reach: kind === "logo" ? 26 : 18

    Image {
        anchors.fill: parent
        anchors.margins: -root._reach
        visible: root.kind === "logo"
        // Loaded only while the glow is shown.
        source: root.visible && visible ? "../assets/glow_logo.png" : ""
        smooth: true
        cache: false
    }
    BorderImage {
        anchors.fill: parent
        anchors.margins: -root._reach
        visible: root.kind === "plan"
        source: root.visible && visible ? "../assets/glow_plan.png" : ""
        border { left: 38; top: 38; right: 38; bottom: 38 }
        smooth: true
        cache: false
    }
}
