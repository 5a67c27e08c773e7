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

    function _clamp(v) { return Math.max(0, Math.min(1, v)); }

    Shape {
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                // from (-1.5, -0.5) to (1.5, 0.5) in the box's -1..1 coordinates
                x1: -0.25 * root.width; y1: 0.25 * root.height
                x2: 1.25 * root.width;  y2: 0.75 * root.height
                GradientStop { position: root._clamp(root.phase - 0.3); color: root.base }
                GradientStop { position: root._clamp(root.phase); color: root.highlight }
                GradientStop { position: root._clamp(root.phase + 0.3); color: root.base }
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
