import QtQuick
import QtQuick.Shapes
import Tarvolix

// A loading placeholder: a rounded box whose light band sweeps across as `phase` runs 0 to 1.
Item {
    id: root
    property real phase: 0
    property real radius: Theme.radiusCard
    // opaque, so the backdrop's shapes never show through a placeholder
    property color base: Theme.surface
    property color highlight: "#37418F"

    implicitHeight: 130

    // The light band is 0.6 of the sweep wide, centred at `phase` along it. The band moves by
    // moving the gradient, not its stops: the software renderer keeps a colour table for every
    // distinct set of stops (up to 60 for the process), and moving stops would make one a frame.
    function _along(t: real): point {
        // the sweep runs from (-0.25, 0.25) to (1.25, 0.75) of the box
        return Qt.point((-0.25 + 1.5 * t) * width, (0.25 + 0.5 * t) * height);
    }
    readonly property point _bandStart: _along(phase - 0.3)
    readonly property point _bandEnd: _along(phase + 0.3)

    Shape {
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: root._bandStart.x; y1: root._bandStart.y
                x2: root._bandEnd.x; y2: root._bandEnd.y
                GradientStop { position: 0; color: root.base }
                GradientStop { position: 0.5; color: root.highlight }
                GradientStop { position: 1; color: root.base }
            }
            startX: root.radius; startY: 0
            PathLine { x: root.width - root.radius; y: 0 }
            PathArc { x: root.width; y: root.radius; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: root.width; y: root.height - root.radius }
            PathArc { x: root.width - root.radius; y: root.height; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: root.radius; y: root.height }
            PathArc { x: 0; y: root.height - root.radius; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: 0; y: root.radius }
            PathArc { x: root.radius; y: 0; radiusX: root.radius; radiusY: root.radius }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.color: Qt.rgba(1, 1, 1, 0.06)
    }
}
