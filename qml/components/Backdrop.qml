import QtQuick
import Tarvolix

// The brand background: navy with three large turned rectangles reaching past the edges.
Rectangle {
    id: root
    // False where the window's own colour, the same navy, is all there is beneath: a renderer
    // that draws the whole window every frame (GL) then fills it once, not twice.
    property bool filled: true
    color: filled ? Theme.background : "transparent"
    clip: true
    // No layer: a texture of the whole window would hold its pixels twice in the software
    // renderer and once more in GL, while the software renderer redraws these four plain
    // rectangles only where something above them changed and GL draws them in one batch.

    readonly property real _deg: 180 / Math.PI

    Rectangle {
        x: -80; y: -100
        width: 220; height: 450
        color: Theme.accent
        rotation: -0.3 * root._deg
        antialiasing: true
    }
    Rectangle {
        x: root.width - width + 70; y: -50
        width: 180; height: 300
        color: Theme.accentBright
        rotation: 0.1 * root._deg
        antialiasing: true
    }
    Rectangle {
        x: root.width - width + 50; y: root.height - height + 100
        width: 180; height: 300
        color: Theme.deep
        rotation: -0.4 * root._deg
        antialiasing: true
    }
}
