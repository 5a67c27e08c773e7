import QtQuick
import Tarvolix

// The three pulse rings around the connect button while a tunnel is up or coming up: circles
// of 196, 172 and 148 with borders 14, 10 and 6 in the state colour at 8, 15 and 25 %, each
// scaled about its centre on one 2 s period that starts over at its end. The inner ring grows
// from 0.85 to 1.15 over the whole period, the middle one from 0.75 to 1.25 over its last 90 %,
// the outer one from 0.65 to 1.35 over its last 80 %, all on the standard ease-in-out curve.
// Ordinary animations the scene graph steps, so a frame runs no script.
Item {
    id: root
    property color color: Theme.text
    // Rings shown and moving; hidden rings cost nothing.
    property bool pulsing: false
    // The motion holds while the screen cannot be seen.
    property bool running: false

    component Ring: Rectangle {
        id: ring
        objectName: "pulseRing"
        required property real from
        required property real to
        // Share of the period spent waiting at `from` before growing.
        required property real lead
        property real tint: 0
        anchors.centerIn: parent
        radius: width / 2
        color: "transparent"
        border.color: Qt.rgba(root.color.r, root.color.g, root.color.b, tint)
        antialiasing: true
        visible: root.pulsing
        scale: from

        SequentialAnimation on scale {
            // Restarted whenever pulsing starts, so the rings always begin together.
            running: root.pulsing
            paused: running && !root.running
            loops: Animation.Infinite
            PropertyAction { value: ring.from }
            PauseAnimation { duration: 2000 * ring.lead }
            NumberAnimation {
                from: ring.from
                to: ring.to
                duration: 2000 * (1 - ring.lead)
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }
    }

    Ring { width: 196; height: 196; border.width: 14; tint: 0.08; from: 0.65; to: 1.35; lead: 0.2 }
    Ring { width: 172; height: 172; border.width: 10; tint: 0.15; from: 0.75; to: 1.25; lead: 0.1 }
    Ring { width: 148; height: 148; border.width: 6; tint: 0.25; from: 0.85; to: 1.15; lead: 0 }
}
