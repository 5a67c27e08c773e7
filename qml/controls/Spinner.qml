import QtQuick
import QtQuick.Shapes
import Tarvolix

// A turning progress ring (busy buttons, the splash screen).
Item {
    id: root
    property color color: Theme.accent
    property real strokeWidth: 2.5
    property bool running: visible

    implicitWidth: 24
    implicitHeight: 24
    Accessible.role: Accessible.Animation

    Shape {
        id: ring
        anchors.fill: parent
        antialiasing: true
        layer.enabled: false
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: (ring.width - root.strokeWidth) / 2
                radiusY: (ring.height - root.strokeWidth) / 2
                startAngle: -90
                sweepAngle: 270
            }
        }
        // An ordinary animation, not an Animator: with no vsync an Animator draws as fast as it can.
        RotationAnimation on rotation {
            from: 0; to: 360
            duration: 900
            loops: Animation.Infinite
            running: root.running
        }
    }
}
