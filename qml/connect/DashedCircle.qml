pragma ComponentBehavior: Bound
import QtQuick
import Tarvolix

// The connect area's dashed ring: 36 arcs of 5.5° every 10°, stroke 1.5, radius half the
// width minus 2, turned by `turn` (0 to 1 is one full turn).
// Each dash is a small item of its own under one turning parent: turning them is a transform,
// no new geometry, and the software renderer paints 36 short strokes a frame instead of
// resampling a whole turned texture of the square. At this radius a 5.5° arc bows out by
// 0.14 px: a straight dash along its chord draws the same pixels.
Item {
    id: root
    property color color: Theme.text
    property real turn: 0

    readonly property real _radius: width / 2 - 2
    readonly property real _sweep: 5.5
    readonly property real _chord: 2 * _radius * Math.sin(_sweep / 2 * Math.PI / 180)
    // The chord's middle: its ends then lie on the circle, where the arc's do.
    readonly property real _inner: _radius * Math.cos(_sweep / 2 * Math.PI / 180)

    Item {
        id: wheel
        objectName: "dashWheel"
        anchors.fill: parent
        rotation: root.turn * 360

        Repeater {
            model: 36
            Rectangle {
                required property int index
                // The chord of arc i (10° i to 10° i + 5.5°): centred at its middle angle.
                readonly property real _angle: (index * 10 + root._sweep / 2) * Math.PI / 180
                x: wheel.width / 2 + root._inner * Math.cos(_angle) - width / 2
                y: wheel.height / 2 + root._inner * Math.sin(_angle) - height / 2
                width: root._chord
                height: 1.5
                rotation: index * 10 + root._sweep / 2 + 90
                color: root.color
                antialiasing: true
            }
        }
    }
}
