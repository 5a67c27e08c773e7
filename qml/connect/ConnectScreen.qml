pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvolix

// The signed-in user's main screen: pick a server, connect, see the state of the tunnel.
// Draws only from its state object (ConnectScreenState), the stage and the current strings.
Item {
    id: screen
    objectName: "ConnectScreen"

    // The screen's state. QML tests hand in one of their own, fed by hand; the own state then
    // never starts its flows.
    property ConnectScreenState screenState: ownState

    ConnectScreenState { id: ownState; autoStart: false }
    // Whether traffic outside the tunnel is blocked: the banner saying so is made only then.
    TunnelBlockingState { id: tunnelBlocking }

    Component.onCompleted: if (screenState === ownState) ownState.start()

    readonly property bool wide: width >= 900
    readonly property bool connected: screenState.isConnected
    // Busy while connected too: a disconnect under way shows the spinner.
    readonly property bool busy: screenState.isBusy
    readonly property color stateColor: screenState.view === ConnectScreenState.Connected ? Theme.success
        : screenState.view === ConnectScreenState.Busy ? Theme.busy : Theme.text
    // Animations run only while the screen can be seen (not while another screen covers it).
    readonly property bool shown: visible && (StackView.view === null || StackView.status !== StackView.Inactive)
        && Window.window !== null && Window.window.visible && Window.window.visibility !== Window.Minimized

    // Screens that can change the plan reload it when they close, if this screen is still there.
    function openSubscribe() {
        const st = screenState;
        Nav.push(Nav.subscribeScreen, {}, function () { if (st) st.plan.reload(); });
    }
    function openConsole() {
        const st = screenState;
        Nav.push(Nav.consoleScreen, {}, function () { if (st) st.plan.reload(); });
    }

    Connections {
        target: screen.screenState
        function onMessage(text, style) {
            Nav.showMessage(text, style, screen.screenState.speaksOfConnection() ? "connection" : "");
        }
        function onConnectionNoticesOver() { Nav.dropMessages("connection"); }
        function onServerPickerRequested() { screen.openSheet(); }
        function onSignedOut() { Nav.replaceAll(Nav.welcomeScreen); }
    }

    // The screen that stays open while the decoration moves. GL draws the whole window every
    // frame: there the window's own colour is its ground, not a second fill. The software
    // renderer repaints only what changed, and an opaque ground spares it the window's clear.
    Backdrop { anchors.fill: parent; filled: GraphicsInfo.api === GraphicsInfo.Software }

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
            // A narrow, short window (420x760) has no room for the time twice: the duration
            // card shows it, so the large figure under the button stays away and the gaps shrink.
            readonly property bool compact: !screen.wide && flick.height < 720
            readonly property real gap: compact ? 12 : 16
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

                StatusLabel {
                    objectName: "statusText"
                    width: parent.width
                    text: screen.screenState.statusText
                    color: screen.stateColor
                }
                Label {
                    objectName: "restingReason"
                    width: parent.width
                    visible: text !== ""
                    text: screen.screenState.restingReason
                    color: Theme.textMuted
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }

                ServerSelector {
                    objectName: "serverSelector"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width, 340)
                    selection: screen.screenState.selection
                    locked: screen.connected || screen.busy
                    onClicked: screen.screenState.showServerPicker()
                }
            }

            // expiry banner and update card
            Column {
                id: notices
                x: content.rightX
                y: screen.wide ? (content.height - content.rightHeight) / 2 : top.height + content.gap
                width: content.columnWidth
                spacing: 12
                // The notices are made only while they have something to say: most of the time
                // none is shown, and an idle window need not hold them.
                Loader {
                    objectName: "serviceBanner"
                    width: parent.width
                    active: !screen.screenState.serviceReachable
                    visible: active
                    // By file, not as a component of this one: a loader cannot make this file's
                    // bound components here (its own context).
                    source: "ServiceBanner.qml"
                }
                Loader {
                    id: tunnelBlockingBanner
                    objectName: "tunnelBlockingBanner"
                    width: parent.width
                    active: tunnelBlocking.blocking
                    visible: active
                    source: "TunnelBlockingBanner.qml"
                    Binding { target: tunnelBlockingBanner.item; property: "blockingState"; value: tunnelBlocking; when: tunnelBlockingBanner.item !== null }
                }
                Loader {
                    id: expiryBanner
                    objectName: "expiryBanner"
                    width: parent.width
                    active: screen.screenState.plan.hasExpiryWarning
                    visible: active
                    source: "ExpiryBanner.qml"
                    Binding { target: expiryBanner.item; property: "warning"; value: screen.screenState.plan.expiryWarning; when: expiryBanner.item !== null }
                    Connections {
                        target: expiryBanner.item as ExpiryBanner
                        function onSeePlans() { screen.openSubscribe(); }
                    }
                }
                Loader {
                    id: updateCard
                    objectName: "updateCard"
                    width: parent.width
                    active: screen.screenState.update.available
                    visible: active
                    source: "UpdateCard.qml"
                    Binding { target: updateCard.item; property: "version"; value: screen.screenState.update.release.version; when: updateCard.item !== null }
                    Binding { target: updateCard.item; property: "installedVersion"; value: screen.screenState.update.installedVersion; when: updateCard.item !== null }
                    Binding { target: updateCard.item; property: "installing"; value: screen.screenState.update.installing; when: updateCard.item !== null }
                    Connections {
                        target: updateCard.item as UpdateCard
                        function onInstall() { screen.screenState.update.install(); }
                    }
                }
            }

            // the connect area and the time
            Column {
                id: area
                x: content.leftX
                y: top.y + top.height + content.gap + (screen.wide ? 0 : notices.height + (notices.height > 0 ? content.gap : 0))
                width: content.columnWidth
                spacing: 2

                ConnectButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    connected: screen.connected
                    busy: screen.busy
                    stateColor: screen.stateColor
                    statusText: screen.screenState.statusText
                    animating: screen.shown
                    fading: screen.StackView.status === StackView.Activating
                        || screen.StackView.status === StackView.Deactivating
                    onToggled: screen.screenState.toggleConnection()
                }

                Label {
                    objectName: "durationText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.screenState.durationText
                    // Takes no room while hidden, so no empty band sits above the cards.
                    height: screen.connected && !content.compact ? implicitHeight : 0
                    Behavior on height { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }
                    opacity: screen.connected && !content.compact ? 1 : 0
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
                    // Made only for an engine that reports traffic (not the macOS one).
                    Loader {
                        id: downloadCard
                        objectName: "downloadCard"
                        active: screen.screenState.engineReportsTraffic
                        visible: active
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        source: "StatCard.qml"
                        Binding { target: downloadCard.item; property: "icon"; value: "arrow_downward"; when: downloadCard.item !== null }
                        Binding { target: downloadCard.item; property: "color"; value: Theme.success; when: downloadCard.item !== null }
                        Binding { target: downloadCard.item; property: "label"; value: App.strings.download; when: downloadCard.item !== null }
                        Binding { target: downloadCard.item; property: "value"; value: screen.screenState.downloadSpeed + " MB/s"; when: downloadCard.item !== null }
                    }
                    // Made only for an engine that reports traffic (not the macOS one).
                    Loader {
                        id: uploadCard
                        objectName: "uploadCard"
                        active: screen.screenState.engineReportsTraffic
                        visible: active
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        source: "StatCard.qml"
                        Binding { target: uploadCard.item; property: "icon"; value: "arrow_upward"; when: uploadCard.item !== null }
                        Binding { target: uploadCard.item; property: "color"; value: "#A98BFF"; when: uploadCard.item !== null }
                        Binding { target: uploadCard.item; property: "label"; value: App.strings.upload; when: uploadCard.item !== null }
                        Binding { target: uploadCard.item; property: "value"; value: screen.screenState.uploadSpeed + " MB/s"; when: uploadCard.item !== null }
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
            userName: screen.screenState.plan.drawerUserName
            planLabel: screen.screenState.plan.planLabel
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
            servers: screen.screenState.selection.servers
            selectedName: screen.screenState.selection.selectedName
            selectedId: screen.screenState.selection.selectedId
            loading: !screen.screenState.selection.loaded || screen.screenState.selection.retrying
            emptyMessage: screen.screenState.selection.emptyMessage
            retryEnabled: !screen.screenState.selection.retrying
            retrying: screen.screenState.selection.retrying
            onServerSelected: (index) => screen.screenState.selection.select(index)
            onRetryRequested: screen.screenState.selection.retry()
        }
    }
}
