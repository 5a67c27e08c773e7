import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Tarvolix

// The connect button in its ring: the turning dashed circle, the pulse rings while a tunnel is
// up or coming up, the glow and the face in the state's colours.
Item {
    id: root
    objectName: "connectArea"
    width: 240
    height: 240

    property bool connected: false
    property bool busy: false
    property color stateColor: Theme.text
    // Read out for the button, and what the status line says.
    property string statusText
    // Decorative motion runs only while the screen can be seen.
    property bool animating: false
    signal toggled()

    readonly property bool pulsing: connected || busy
    readonly property bool softwareRenderer: GraphicsInfo.api === GraphicsInfo.Software

    // Decorative motion (the turning circle, the pulse rings) steps on one clock of its own at
    // 30 frames a second: smooth for slow motion, and half the frames a display would draw. The
    // clock reads the wall time, so late ticks never slow the motion down.
    property real decorMs: 0
    property real pulseStartMs: 0
    Timer {
        id: decorClock
        interval: 33
        repeat: true
        running: root.animating
        property real origin: Date.now()
        onTriggered: root.decorMs = Date.now() - origin
    }
    // The standard ease-in-out curve (0.42, 0, 0.58, 1) at x in [0, 1].
    function _ease(x: real): real {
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
    // One 2 s period from the moment pulsing starts: a ring waits `delay` ms, then grows.
    function _pulse(delay: real, from: real, to: real): real {
        const p = (decorMs - pulseStartMs) % 2000;
        return from + (to - from) * _ease((p - delay) / (2000 - delay));
    }

    DashedCircle {
        anchors.fill: parent
        color: root.stateColor
        opacity: 0.25
        // The software renderer would stroke 36 arcs every frame; a texture turns cheaply.
        layer.enabled: root.softwareRenderer
        rotation: (root.decorMs % 8000) * 360 / 8000
    }

    component PulseRing: Rectangle {
        property real opacityOfColour
        property color tint
        anchors.centerIn: parent
        radius: width / 2
        color: "transparent"
        border.color: Qt.rgba(tint.r, tint.g, tint.b, opacityOfColour)
        antialiasing: true
    }
    PulseRing { id: pulseOuter; objectName: "pulseRing"; width: 196; height: 196; border.width: 14; opacityOfColour: 0.08; tint: root.stateColor; visible: root.pulsing }
    PulseRing { id: pulseMiddle; objectName: "pulseRing"; width: 172; height: 172; border.width: 10; opacityOfColour: 0.15; tint: root.stateColor; visible: root.pulsing }
    PulseRing { id: pulseInner; objectName: "pulseRing"; width: 148; height: 148; border.width: 6; opacityOfColour: 0.25; tint: root.stateColor; visible: root.pulsing }
    // _pulse3, _pulse2 and _pulse1 on the outer, middle and inner ring: one 2 s period,
    // repeating from the start, the outer rings starting later in it.
    onPulsingChanged: if (pulsing) root.pulseStartMs = root.decorMs
    Binding { target: pulseOuter; property: "scale"; value: root._pulse(400, 0.65, 1.35); when: root.pulsing }
    Binding { target: pulseMiddle; property: "scale"; value: root._pulse(200, 0.75, 1.25); when: root.pulsing }
    Binding { target: pulseInner; property: "scale"; value: root._pulse(0, 0.85, 1.15); when: root.pulsing }

    // The button's glow: the state colour at 35 %, fading out 26 units past its edge.
    // Each state's colours live in a fixed gradient of their own; a change of state
    // cross-fades their opacities over 500 ms, so no gradient is ever animated (each
    // distinct gradient would be a new texture).
    component StateLayer: Item {
        property bool current
        anchors.fill: parent
        opacity: current ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 500; easing.type: Easing.InOutQuad } }
    }
    component Glow: Shape {
        id: glowShape
        property color tint
        anchors.centerIn: parent
        width: 172
        height: 172
        antialiasing: true
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: 86; centerY: 86; centerRadius: 86
                focalX: 86; focalY: 86
                GradientStop { position: 0.6; color: Qt.rgba(glowShape.tint.r, glowShape.tint.g, glowShape.tint.b, 0.35) }
                GradientStop { position: 0.8; color: Qt.rgba(glowShape.tint.r, glowShape.tint.g, glowShape.tint.b, 0.35 * 0.35) }
                GradientStop { position: 1.0; color: "transparent" }
            }
            PathAngleArc { centerX: 86; centerY: 86; radiusX: 86; radiusY: 86; startAngle: 0; sweepAngle: 360 }
        }
    }
    Item {
        id: glow
        anchors.fill: parent
        // Drawn once into a texture: it never moves, and the circle turns above it.
        layer.enabled: true
        StateLayer { current: !root.connected && !root.busy; Glow { tint: Theme.text } }
        StateLayer { current: root.busy && !root.connected; Glow { tint: Theme.busy } }
        StateLayer { current: root.connected; Glow { tint: Theme.success } }
    }

    AbstractButton {
        id: button
        objectName: "connectButton"
        anchors.centerIn: parent
        width: 120
        height: 120
        hoverEnabled: true
        Accessible.name: root.statusText
        scale: down ? 0.96 : hovered ? 1.03 : 1
        Behavior on scale { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }
        onClicked: root.toggled()

        component Face: Shape {
            id: face
            property color inner
            property color outer
            anchors.fill: parent
            antialiasing: true
            ShapePath {
                strokeColor: Qt.rgba(1, 1, 1, 0.18)
                strokeWidth: 1
                fillGradient: RadialGradient {
                    centerX: 60; centerY: 60; centerRadius: 60
                    focalX: 46; focalY: 40
                    GradientStop { position: 0; color: face.inner }
                    GradientStop { position: 1; color: face.outer }
                }
                PathAngleArc { centerX: 60; centerY: 60; radiusX: 59.5; radiusY: 59.5; startAngle: 0; sweepAngle: 360 }
            }
        }
        background: Item {
            // under the turning circle: one texture instead of three shapes a frame
            layer.enabled: true
            StateLayer { current: !root.connected && !root.busy; Face { inner: Theme.accent; outer: Theme.tile } }
            StateLayer { current: root.busy && !root.connected; Face { inner: Qt.rgba(1, 0.722, 0, 0.9); outer: Theme.busyDark } }
            StateLayer { current: root.connected; Face { inner: Qt.rgba(0, 0.898, 0.627, 0.9); outer: Theme.successDark } }
        }
        contentItem: Item {
            SpinnerIcon {
                anchors.centerIn: parent
                visible: root.busy
            }
            Icon {
                objectName: "powerIcon"
                anchors.centerIn: parent
                visible: !root.busy
                name: "power_settings_new"
                size: 52
                color: Theme.text
            }
        }
    }
}
