pragma ComponentBehavior: Bound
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

    // True while the screen around it fades in or out.
    property bool fading: false
    readonly property bool pulsing: connected || busy
    // The glow and the face as textures pay only in the software renderer, and only while
    // something moves over them or fades them:
    // - while the pulse rings move over them, which would fill their gradients again every frame;
    // - while a state or the screen fades them: the software renderer draws a gradient through a
    //   colour table made and kept for each opacity (12 KiB each, up to 60 for the process), so
    //   every frame of a fade would add one. A texture of the shape is faded instead, and the
    //   gradients are only ever drawn opaque.
    // At rest nothing moving touches them (the dashes run outside the glow), and a texture would
    // only hold their pixels twice.
    readonly property bool _software: GraphicsInfo.api === GraphicsInfo.Software
    readonly property bool _layered: _software && (pulsing || fading)

    // Decorative motion (the turning circle, the pulse rings) steps on one clock of its own at
    // 30 frames a second: smooth for slow motion, and half the frames a display would draw (GL
    // draws the whole window each frame). The clock reads the wall time, so late ticks never
    // slow the motion down.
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
    onPulsingChanged: if (pulsing) root.pulseStartMs = root.decorMs

    DashedCircle { anchors.fill: parent; color: root.stateColor; opacity: 0.25; turn: (root.decorMs % 8000) / 8000 }
    PulseRings { anchors.fill: parent; color: root.stateColor; pulsing: root.pulsing; elapsedMs: root.decorMs - root.pulseStartMs }

    // The button's glow: the state colour at 35 %, fading out 26 units past its edge.
    // Each state's colours live in a fixed gradient of their own; a change of state
    // cross-fades their opacities over 500 ms, so no gradient is ever animated (each
    // distinct gradient would be a new texture).
    component StateLayer: Item {
        objectName: "stateLayer"
        property bool current
        anchors.fill: parent
        opacity: current ? 1 : 0
        visible: opacity > 0
        // Its own texture, so that its opacity fades the texture and not the gradients in it.
        layer.enabled: root._software && visible && (opacity < 1 || root._layered)
        // Unmirrored: the software renderer would keep a mirrored copy of the texture.
        layer.textureMirroring: ShaderEffectSource.NoMirroring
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
        // Only as large as the glow: the texture holds no empty corners.
        anchors.centerIn: parent
        width: 172
        height: 172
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
