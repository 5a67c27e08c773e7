import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Tarvolix

// The signed-in user's main screen: pick a server, connect, see the state of the tunnel.
// Draws only from its state object (ConnectScreenState), the stage and the current strings.
Item {
    id: screen
    objectName: "ConnectScreen"

    // The screen's state. QML tests hand in a plain object with the same properties; the own

    // state then never starts its flows.

    property QtObject screenState: ownState

    ConnectScreenState { id: ownState; autoStart: false }

    Component.onCompleted: if (screenState === ownState) ownState.start()

    readonly property bool wide: width >= 900
    readonly property bool connected: screenState.isConnected
    readonly property bool busy: screenState.isBusy
    readonly property color stateColor: connected ? Theme.success : busy ? Theme.busy : Theme.text
    // Animations run only while the screen can be seen (not while another screen covers it).
    readonly property bool shown: visible && (StackView.view === null || StackView.status !== StackView.Inactive)
        && Window.window !== null && Window.window.visible && Window.window.visibility !== Window.Minimized

    // Decorative motion (the turning circle, the pulse rings) steps on one clock of its own at
    // 30 frames a second: smooth for slow motion, and half the frames a display would draw. The
    // clock reads the wall time, so late ticks never slow the motion down.
    property real decorMs: 0
    property real pulseStartMs: 0
    Timer {
        id: decorClock
        interval: 33
        repeat: true
        running: screen.shown
        property real origin: Date.now()
        onTriggered: screen.decorMs = Date.now() - origin
    }
    // The standard ease-in-out curve (0.42, 0, 0.58, 1) at x in [0, 1].
    function _ease(x) {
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
    function _pulse(delay, from, to) {
        const p = (decorMs - pulseStartMs) % 2000;
        return from + (to - from) * _ease((p - delay) / (2000 - delay));
    }
    readonly property bool softwareRenderer: GraphicsInfo.api === GraphicsInfo.Software
    // The standard ease-in-out curve as a cubic Bézier.
    readonly property var _easeInOut: [0.42, 0, 0.58, 1, 1, 1]

    // Screens that can change the plan reload it when they close, if this screen is still there.
    function openSubscribe() {
        const st = screenState;
        Nav.push(Nav.subscribeScreen, {}, function () { if (st) st.reloadSubscription(); });
    }
    function openConsole() {
        const st = screenState;
        Nav.push(Nav.consoleScreen, {}, function () { if (st) st.reloadSubscription(); });
    }

    Connections {
        target: screen.screenState
        function onMessage(text, style) { Nav.showMessage(text, style); }
        function onServerPickerRequested() { screen.openSheet(); }
        function onSignedOut() { Nav.replaceAll(Nav.welcomeScreen); }
    }

    Backdrop { anchors.fill: parent }

    // --- header -------------------------------------------------------------------------------
    Item {
        id: header
        width: parent.width
        height: 68
        z: 2
        // Solid once content scrolls beneath it, so nothing seems to slide under a see-through bar.
        Rectangle {
            objectName: "headerBar"
            anchors.fill: parent
            color: Theme.background
            opacity: flick.contentY > 1 ? 0.97 : 0
            Behavior on opacity { NumberAnimation { duration: 150 } }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.divider
            }
        }
        IconButton {
            objectName: "menuButton"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            iconName: "menu"
            iconSize: 26
            Accessible.name: "Menu"
            onClicked: screen.openDrawer()
        }
        Row {
            anchors.centerIn: parent
            spacing: 6
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "bolt"
                size: 24
                color: Theme.busy
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: App.strings.appTitle
                color: Theme.text
                font.pixelSize: 20
                font.bold: true
                font.letterSpacing: 1
            }
        }
        LanguageToggle {
            objectName: "languageToggle"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    // --- content --------------------------------------------------------------------------------
    Flickable {
        id: flick
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: Math.max(height, content.height + 28)
        // The bar runs in the margin beside the column, never over the cards.
        ScrollBar.vertical: ScrollBar {
            objectName: "scrollBar"
            width: 8
            policy: flick.contentHeight > flick.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

        Item {
            id: content
            readonly property real gap: 16
            readonly property real columnWidth: screen.wide ? 440 : Math.min(flick.width - 48, 460)
            readonly property real leftX: screen.wide ? Math.max(40, flick.width / 2 - columnWidth - 40) : (flick.width - columnWidth) / 2
            readonly property real rightX: screen.wide ? flick.width / 2 + 40 : leftX
            readonly property real leftHeight: top.height + gap + area.height
            readonly property real rightHeight: notices.height + (notices.height > 0 ? gap : 0) + cards.height
            width: flick.width
            height: screen.wide ? Math.max(leftHeight, rightHeight)
                                : top.height + gap + notices.height + (notices.height > 0 ? gap : 0) + area.height + gap + cards.height
            // Centred when it fits; a little above the middle reads as centred under the header.
            y: Math.max(screen.wide ? 8 : 4, (flick.height - height) / 2 - 20)

            // status and server selector
            Column {
                id: top
                x: content.leftX
                y: screen.wide ? (content.height - content.leftHeight) / 2 : 0
                width: content.columnWidth
                spacing: 14

                Item {
                    id: status
                    objectName: "statusText"
                    readonly property string text: screen.screenState.statusText || ""
                    property bool firstShown: true
                    width: parent.width
                    height: 34
                    // Two labels cross-fade: the new text goes to the hidden one, which fades in.
                    onTextChanged: {
                        if (firstShown) { second.text = text; } else { first.text = text; }
                        firstShown = !firstShown;
                    }
                    Component.onCompleted: first.text = text
                    Label {
                        id: first
                        anchors.centerIn: parent
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        // A long text in a narrow window shrinks rather than running off the edges.
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 16
                        opacity: status.firstShown ? 1 : 0
                        color: screen.stateColor
                        font.pixelSize: 26
                        font.bold: true
                        font.letterSpacing: 0.5
                        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                        Behavior on color { ColorAnimation { duration: 300 } }
                    }
                    Label {
                        id: second
                        anchors.centerIn: parent
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 16
                        opacity: status.firstShown ? 0 : 1
                        color: screen.stateColor
                        font: first.font
                        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                        Behavior on color { ColorAnimation { duration: 300 } }
                    }
                }

                AbstractButton {
                    id: selector
                    objectName: "serverSelector"
                    readonly property var server: screen.screenState.selectedServer
                    readonly property bool hasServer: screen.screenState.hasSelectedServer
                    readonly property string flagText: hasServer ? (server.flag || "") : "🌐"
                    readonly property string countryText: hasServer ? (server.localizedCountry || "") : App.strings.selectServer
                    readonly property bool locked: screen.connected || screen.busy
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 340)
                    height: 54
                    hoverEnabled: true
                    Accessible.name: countryText
                    onClicked: screen.screenState.showServerPicker()
                    background: Rectangle {
                        radius: 16
                        color: Theme.cardTint(Qt.rgba(1, 1, 1, 1),
                                             selector.down && !selector.locked ? 0.10 : selector.hovered && !selector.locked ? 0.06 : 0.02)
                        border.color: Qt.rgba(1, 1, 1, 0.12)
                        Behavior on color { ColorAnimation { duration: 120 } }
                    }
                    contentItem: Item {
                        Label {
                            id: flagLabel
                            objectName: "selectorFlag"
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: selector.flagText
                            font.pixelSize: 24
                            font.family: Theme.emojiFont
                        }
                        Label {
                            objectName: "selectorCountry"
                            anchors.left: flagLabel.right
                            anchors.leftMargin: flagLabel.text !== "" ? 12 : 0
                            anchors.right: arrow.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: selector.countryText
                            color: Theme.text
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        Icon {
                            id: arrow
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            name: "keyboard_arrow_down"
                            size: 24
                            color: selector.locked ? Theme.textFaint : Theme.textMuted
                        }
                    }
                }
            }

            // expiry banner and update card
            Column {
                id: notices
                x: content.rightX
                y: screen.wide ? (content.height - content.rightHeight) / 2 : top.height + content.gap
                width: content.columnWidth
                spacing: 12
                ServiceBanner {
                    objectName: "serviceBanner"
                    width: parent.width
                    visible: !screen.screenState.serviceReachable
                }
                ExpiryBanner {
                    objectName: "expiryBanner"
                    width: parent.width
                    visible: screen.screenState.expiryWarning.urgency !== undefined
                    warning: screen.screenState.expiryWarning
                    onSeePlans: screen.openSubscribe()
                }
                UpdateCard {
                    objectName: "updateCard"
                    width: parent.width
                    visible: screen.screenState.availableRelease.version !== undefined
                    version: screen.screenState.availableRelease.version || ""
                    installedVersion: screen.screenState.installedVersion
                    installing: screen.screenState.installingUpdate
                    onInstall: screen.screenState.installUpdate()
                }
            }

            // the connect area and the time
            Column {
                id: area
                x: content.leftX
                y: top.y + top.height + content.gap + (screen.wide ? 0 : notices.height + (notices.height > 0 ? content.gap : 0))
                width: content.columnWidth
                spacing: 2

                Item {
                    id: ring
                    objectName: "connectArea"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 240
                    height: 240
                    readonly property bool pulsing: screen.connected || screen.busy

                    DashedCircle {
                        anchors.fill: parent
                        color: screen.stateColor
                        opacity: 0.25
                        // The software renderer would stroke 36 arcs every frame; a texture turns cheaply.
                        layer.enabled: screen.softwareRenderer
                        rotation: (screen.decorMs % 8000) * 360 / 8000
                    }

                    component PulseRing: Rectangle {
                        property real opacityOfColour
                        anchors.centerIn: parent
                        radius: width / 2
                        color: "transparent"
                        border.color: Qt.rgba(screen.stateColor.r, screen.stateColor.g, screen.stateColor.b, opacityOfColour)
                        visible: ring.pulsing
                        antialiasing: true
                    }
                    PulseRing { id: pulseOuter; objectName: "pulseRing"; width: 196; height: 196; border.width: 14; opacityOfColour: 0.08 }
                    PulseRing { id: pulseMiddle; objectName: "pulseRing"; width: 172; height: 172; border.width: 10; opacityOfColour: 0.15 }
                    PulseRing { id: pulseInner; objectName: "pulseRing"; width: 148; height: 148; border.width: 6; opacityOfColour: 0.25 }
                    // _pulse3, _pulse2 and _pulse1 on the outer, middle and inner ring: one 2 s period,
                    // repeating from the start, the outer rings starting later in it.
                    onPulsingChanged: if (pulsing) screen.pulseStartMs = screen.decorMs
                    Binding { target: pulseOuter; property: "scale"; value: screen._pulse(400, 0.65, 1.35); when: ring.pulsing }
                    Binding { target: pulseMiddle; property: "scale"; value: screen._pulse(200, 0.75, 1.25); when: ring.pulsing }
                    Binding { target: pulseInner; property: "scale"; value: screen._pulse(0, 0.85, 1.15); when: ring.pulsing }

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
                                GradientStop { position: 0.6; color: Qt.rgba(tint.r, tint.g, tint.b, 0.35) }
                                GradientStop { position: 0.8; color: Qt.rgba(tint.r, tint.g, tint.b, 0.35 * 0.35) }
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
                        StateLayer { current: !screen.connected && !screen.busy; Glow { tint: Theme.text } }
                        StateLayer { current: screen.busy && !screen.connected; Glow { tint: Theme.busy } }
                        StateLayer { current: screen.connected; Glow { tint: Theme.success } }
                    }

                    AbstractButton {
                        id: button
                        objectName: "connectButton"
                        anchors.centerIn: parent
                        width: 120
                        height: 120
                        hoverEnabled: true
                        Accessible.name: screen.screenState.statusText || ""
                        scale: down ? 0.96 : hovered ? 1.03 : 1
                        Behavior on scale { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }
                        onClicked: screen.screenState.toggleConnection()

                        component Face: Shape {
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
                                    GradientStop { position: 0; color: inner }
                                    GradientStop { position: 1; color: outer }
                                }
                                PathAngleArc { centerX: 60; centerY: 60; radiusX: 59.5; radiusY: 59.5; startAngle: 0; sweepAngle: 360 }
                            }
                        }
                        background: Item {
                            // under the turning circle: one texture instead of three shapes a frame
                            layer.enabled: true
                            StateLayer { current: !screen.connected && !screen.busy; Face { inner: Theme.accent; outer: Theme.tile } }
                            StateLayer { current: screen.busy && !screen.connected; Face { inner: Qt.rgba(1, 0.722, 0, 0.9); outer: Theme.busyDark } }
                            StateLayer { current: screen.connected; Face { inner: Qt.rgba(0, 0.898, 0.627, 0.9); outer: Theme.successDark } }
                        }
                        contentItem: Item {
                            SpinnerIcon {
                                anchors.centerIn: parent
                                visible: screen.busy
                            }
                            Icon {
                                objectName: "powerIcon"
                                anchors.centerIn: parent
                                visible: !screen.busy
                                name: "power_settings_new"
                                size: 52
                                color: Theme.text
                            }
                        }
                    }
                }

                Label {
                    objectName: "durationText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.screenState.durationText
                    // Takes no room while hidden, so no empty band sits above the cards.
                    height: screen.connected ? implicitHeight : 0
                    Behavior on height { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
                    opacity: screen.connected ? 1 : 0
                    color: Theme.text
                    font.pixelSize: 30
                    font.bold: true
                    font.letterSpacing: 1.5
                    Behavior on opacity { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
                }
            }

            // statistics and features
            Column {
                id: cards
                x: content.rightX
                y: screen.wide ? notices.y + notices.height + (notices.height > 0 ? content.gap : 0)
                               : area.y + area.height + content.gap
                width: content.columnWidth
                spacing: 12

                RowLayout {
                    objectName: "statsRow"
                    width: parent.width
                    spacing: 10
                    StatCard {
                        objectName: "downloadCard"
                        visible: screen.screenState.engineReportsTraffic
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        icon: "arrow_downward"
                        color: Theme.success
                        label: App.strings.download
                        value: screen.screenState.downloadSpeed + " MB/s"
                    }
                    StatCard {
                        objectName: "uploadCard"
                        visible: screen.screenState.engineReportsTraffic
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        icon: "arrow_upward"
                        color: "#A98BFF"
                        label: App.strings.upload
                        value: screen.screenState.uploadSpeed + " MB/s"
                    }
                    StatCard {
                        objectName: "durationCard"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        icon: "timer"
                        color: Theme.busy
                        horizontal: !screen.screenState.engineReportsTraffic
                        label: App.strings.duration
                        value: screen.screenState.durationText
                    }
                }
                RowLayout {
                    objectName: "featureRow"
                    width: parent.width
                    spacing: 10
                    FeatureTile { Layout.fillWidth: true; Layout.preferredWidth: 1; icon: "shield"; label: App.strings.noLogPolicy }
                    FeatureTile { Layout.fillWidth: true; Layout.preferredWidth: 1; icon: "speed"; label: App.strings.ultraFast }
                    FeatureTile { Layout.fillWidth: true; Layout.preferredWidth: 1; icon: "lock"; label: App.strings.aes256 }
                }
            }
        }
    }

    // The drawer and the sheet are made when first asked for.
    property ConnectDrawer drawer: null
    property ServerSheet sheet: null
    function openDrawer() {
        if (!drawer)
            drawer = drawerComponent.createObject(screen);
        drawer.open();
    }
    function openSheet() {
        if (!sheet)
            sheet = sheetComponent.createObject(screen);
        sheet.open();
    }

    Component {
        id: drawerComponent
        ConnectDrawer {
            interactive: screen.StackView.status === StackView.Active
            userName: screen.screenState.drawerUserName
            planLabel: screen.screenState.planLabel
            onProfileRequested: screen.openConsole()
            onSubscribeRequested: screen.openSubscribe()
            onProxyRequested: Nav.push(Nav.proxySubscriptionScreen)
            onLogoutRequested: screen.screenState.signOut()
        }
    }

    Component {
        id: sheetComponent
        ServerSheet {
            dragMargin: 0
            servers: screen.screenState.servers
            selectedName: screen.screenState.hasSelectedServer ? screen.screenState.selectedServer.name : ""
            selectedId: screen.screenState.hasSelectedServer ? screen.screenState.selectedServer.id : ""
            loading: !screen.screenState.catalogLoaded || screen.screenState.catalogRetrying
            emptyMessage: screen.screenState.catalogEmptyMessage
            retryEnabled: !screen.screenState.catalogRetrying
            retrying: screen.screenState.catalogRetrying
            onServerSelected: (index) => screen.screenState.selectServer(index)
            onRetryRequested: screen.screenState.retryServerCatalog()
        }
    }
}
