import QtQuick
import Tarvolix

// The three pulse rings around the connect button while a tunnel is up or coming up: circles
// of 196, 172 and 148 with borders 14, 10 and 6 in the state colour at 8, 15 and 25 %, each
// scaled about its centre on one 2 s period that starts over at its end. The inner ring grows
// from 0.85 to 1.15 over the whole period, the middle one from 0.75 to 1.25 over its last 90 %,
// the outer one from 0.65 to 1.35 over its last 80 %, all on the standard ease-in-out curve.
Item {
    id: root
    property color color: Theme.text
    // Rings shown; hidden rings cost nothing.
    property bool pulsing: false
    // Milliseconds since pulsing started, from the host's clock.
    property real elapsedMs: 0

    component Ring: Rectangle {
        id: ring
        objectName: "pulseRing"
        required property real from
        required property real to
        // Share of the period spent waiting at `from` before growing.
        required property real lead
        required property real alpha
        property color tint
        property real elapsedMs
        // The standard ease-in-out curve (0.42, 0, 0.58, 1) at x in [0, 1].
        function ease(x: real): real {
            if (x <= 0) return 0;
            if (x >= 1) return 1;
            let lo = 0, hi = 1, t = x;
            for (let i = 0; i < 14; ++i) {
                t = (lo + hi) / 2;
                const bx = 3 * (1 - t) * (1 - t) * t * 0.42 + 3 * (1 - t) * t * t * 0.58 + t * t * t;
                if (bx < x) lo = t; else hi = t;
            }
            return 3 * (1 - t) * t * t + t * t * t;
        }
        anchors.centerIn: parent
        radius: width / 2
        color: "transparent"
        border.color: Qt.rgba(tint.r, tint.g, tint.b, alpha)
        antialiasing: true
        scale: visible ? from + (to - from) * ease(((elapsedMs % 2000) / 2000 - lead) / (1 - lead)) : from
    }

    Ring {
        width: 196; height: 196; border.width: 14; alpha: 0.08; from: 0.65; to: 1.35; lead: 0.2
        tint: root.color; elapsedMs: root.elapsedMs; visible: root.pulsing
    }
    Ring {
        width: 172; height: 172; border.width: 10; alpha: 0.15; from: 0.75; to: 1.25; lead: 0.1
        tint: root.color; elapsedMs: root.elapsedMs; visible: root.pulsing
    }
    Ring {
        width: 148; height: 148; border.width: 6; alpha: 0.25; from: 0.85; to: 1.15; lead: 0
        tint: root.color; elapsedMs: root.elapsedMs; visible: root.pulsing
    }
}
