import QtQuick
import QtQuick.Controls
import Tarvolix

// The account console: one section at a time, with a sidebar on wide windows and an app bar,
// a drawer and a bottom bar on narrow ones. A new body key from the state means a freshly
// created section, which loads again.
Rectangle {
    id: shell
    objectName: "ConsoleShell"
    color: ConsoleTheme.page

    // The section shown first: the overview unless the opener names another.
    property alias initialSection: ownState.initialSection
    property ConsoleShellState screenState: ownState
    ConsoleShellState { id: ownState }

    readonly property bool wide: width >= 900
    readonly property bool active: StackView.view === null || StackView.status === StackView.Active
    // The section now shown, for tests and tools.
    readonly property Item section: sectionLoader.item as Item

    readonly property int _barHeight: 72
    readonly property int _bottomHeight: 62

    function _close() { Nav.pop(); }
    function _go(section) {
        if (screenState.go(section))
            drawer.close();
    }
    function _refresh() { screenState.refresh(); }
    function _signOut() { signOutDialog.open(); }

    // Puts a new section in the body whenever the key changes; the old one goes first.
    function _loadBody() {
        if (sectionLoader.key === screenState.bodyKey && sectionLoader.item)
            return;
        sectionLoader.sourceComponent = null;
        sectionLoader.key = screenState.bodyKey;
        flick.contentY = 0;
        sectionLoader.sourceComponent = _bodies[screenState.section];
    }

    onWideChanged: if (wide) drawer.close()
    Component.onCompleted: {
        ConsoleTheme.messageBar = messageBar;
        _loadBody();
    }
    Component.onDestruction: if (ConsoleTheme.messageBar === messageBar) ConsoleTheme.messageBar = null

    // The two sections that talk to the shell.
    Connections {
        target: shell.section as OverviewSection
        ignoreUnknownSignals: true
        function onSectionRequested(section) { shell._go(section); }
    }
    Connections {
        target: shell.section as DevicesSection
        ignoreUnknownSignals: true
        function onRefreshRequested() { shell._refresh(); }
    }

    Connections {
        target: shell.screenState
        function onBodyKeyChanged() { shell._loadBody(); }
        function onMessage(text, style) { ConsoleTheme.showConsoleMessage(text, style === MessageStyle.Error); }
        function onSignedOut() { Nav.replaceAll(Nav.welcomeScreen); }
    }

    Shortcut {
        sequence: "Esc"
        enabled: shell.active && !signOutDialog.visible && !drawer.visible
        onActivated: shell._close()
    }

    // --- the frame of each layout -------------------------------------------------------------
    // Only the current layout's parts are drawn; the back control is one, over either.
    ConsoleSidebar {
        objectName: "consoleSidebar"
        visible: shell.wide
        width: 250
        height: parent.height
        shellState: shell.screenState
        leadingInset: back.x + back.width + 6
        onSectionChosen: (section) => shell._go(section)
        onSignOutRequested: shell._signOut()
    }
    ConsoleAppBar {
        objectName: "consoleAppBar"
        visible: !shell.wide
        width: parent.width
        height: shell._barHeight
        z: 1
        leadingInset: back.x + back.width + 12
        onMenuRequested: drawer.open()
    }
    ConsoleBottomBar {
        objectName: "consoleBottomBar"
        visible: !shell.wide
        y: parent.height - height
        width: parent.width
        height: shell._bottomHeight
        z: 1
        shellState: shell.screenState
        onSectionChosen: (section) => shell._go(section)
    }
    IconButton {
        id: back
        objectName: "backButton"
        x: 16
        y: 16
        z: 2
        iconName: "arrow_back"
        Accessible.name: App.strings.consoleBack
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: App.strings.consoleBack
        onClicked: shell._close()
        ConsoleFocusRing { radius: width / 2 + 3 }
    }
    ConsoleNavDrawer {
        id: drawer
        interactive: !shell.wide
        shellState: shell.screenState
        onSectionChosen: (section) => shell._go(section)
        onSignOutRequested: shell._signOut()
    }

    // --- the section body -------------------------------------------------------------------------
    Flickable {
        id: flick
        objectName: "consoleBody"
        x: shell.wide ? 250 : 0
        y: shell.wide ? 0 : shell._barHeight
        width: shell.width - x
        height: shell.height - y - (shell.wide ? 0 : shell._bottomHeight)
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            readonly property int side: shell.wide ? 28 : 16
            width: Math.max(0, Math.min(980, flick.width - 2 * side))
            x: Math.round((flick.width - width) / 2)
            topPadding: shell.wide ? 26 : 18
            bottomPadding: 36
            spacing: 22

            Text {
                objectName: "sectionTitle"
                visible: shell.wide
                width: parent.width
                text: shell.screenState.title
                color: "#FFFFFF"
                font.pixelSize: 24
                font.bold: true
                elide: Text.ElideRight
            }
            Loader {
                id: sectionLoader
                objectName: "sectionBody"
                // The key the section in it was made for.
                property string key
                width: parent.width
            }
        }
    }

    readonly property list<Component> _bodies: [overviewBody, devicesBody, plansBody, ordersBody, accountBody]
    Component {
        id: overviewBody
        OverviewSection {}
    }
    Component {
        id: devicesBody
        DevicesSection {}
    }
    Component {
        id: plansBody
        PlansSection {}
    }
    Component {
        id: ordersBody
        OrdersSection {}
    }
    Component {
        id: accountBody
        AccountSection {}
    }

    ConfirmDialog {
        id: signOutDialog
        objectName: "signOutDialog"
        title: App.strings.consoleSignOut
        body: App.strings.consoleSignOutConfirm
        cancelText: App.strings.consoleCancel
        confirmText: App.strings.consoleSignOut
        danger: true
        backgroundColor: ConsoleTheme.overlay
        dangerColor: ConsoleTheme.danger
        onConfirmed: shell.screenState.signOut()
    }

    // Floats over the body, clear of the bottom bar.
    ConsoleMessage {
        id: messageBar
        x: flick.x
        y: flick.y
        width: flick.width
        height: flick.height
        z: 10
    }
}
