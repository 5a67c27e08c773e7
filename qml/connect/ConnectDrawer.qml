import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarvolix

// The connect screen's side menu: who is signed in and on which plan, the places to go, and
// signing out. Every entry closes the drawer first; the screen does the rest.
Drawer {
    id: drawer
    objectName: "connectDrawer"
    property string userName
    property string planLabel
    signal profileRequested()
    signal subscribeRequested()
    signal proxyRequested()
    signal logoutRequested()

    edge: Qt.LeftEdge
    width: parent ? Math.min(320, Math.round(parent.width * 0.84)) : 320
    height: parent ? parent.height : 760
    padding: 0
    Overlay.modal: Rectangle { color: Qt.rgba(0.03, 0.04, 0.12, 0.6) }
    background: Rectangle {
        color: "#1A2160"
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Qt.rgba(1, 1, 1, 0.08) }
    }

    function _go(action) {
        close();
        if (action)
            action();
    }

    component Entry: ItemDelegate {
        id: entry
        property string iconName
        property string title
        property string subtitle
        property color tint: Theme.text
        width: parent ? parent.width : 0
        implicitHeight: subtitle !== "" ? 62 : 44
        leftPadding: 20
        rightPadding: 16
        contentItem: Row {
            spacing: 16
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: entry.iconName
                size: 22
                color: entry.tint === Theme.text ? Theme.textMuted : entry.tint
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: entry.availableWidth - 38
                spacing: 2
                Label {
                    width: parent.width
                    text: entry.title
                    color: entry.tint
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
                Label {
                    width: parent.width
                    visible: entry.subtitle !== ""
                    text: entry.subtitle
                    color: Theme.textFaint
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
        }
    }
    component Divider: Rectangle {
        width: parent.width - 40
        x: 20
        height: 1
        color: Theme.divider
    }

    Flickable {
        objectName: "drawerFlickable"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            width: parent.width

            Item {
                // header
                width: parent.width
                height: 136
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55) }
                        GradientStop { position: 1; color: Qt.rgba(Theme.accentBright.r, Theme.accentBright.g, Theme.accentBright.b, 0.15) }
                    }
                }
                Rectangle {
                    id: avatar
                    x: 20; y: 28
                    width: 56; height: 56
                    radius: 28
                    color: Qt.rgba(1, 1, 1, 0.16)
                    border.color: Qt.rgba(1, 1, 1, 0.35)
                    Icon { anchors.centerIn: parent; name: "person"; size: 32; color: Theme.text }
                }
                Column {
                    anchors.left: avatar.right
                    anchors.leftMargin: 14
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: avatar.verticalCenter
                    spacing: 4
                    Label {
                        objectName: "drawerUserName"
                        width: parent.width
                        text: drawer.userName
                        color: Theme.text
                        font.pixelSize: 17
                        font.bold: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        objectName: "drawerPlanLabel"
                        width: parent.width
                        text: drawer.planLabel
                        color: Theme.textMuted
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                }
            }
            Item { width: 1; height: 10 }
            Entry {
                objectName: "drawerProfile"
                iconName: "account_circle"
                title: App.strings.drawerProfile
                subtitle: App.strings.drawerProfileSub
                onClicked: drawer._go(drawer.profileRequested)
            }
            Entry {
                objectName: "drawerSubscribe"
                iconName: "card_membership"
                title: App.strings.drawerSubscribe
                subtitle: App.strings.drawerSubscribeSub
                onClicked: drawer._go(drawer.subscribeRequested)
            }
            Entry {
                objectName: "drawerProxy"
                iconName: "send"
                title: App.strings.drawerProxy
                subtitle: App.strings.drawerProxySub
                onClicked: drawer._go(drawer.proxyRequested)
            }
            Entry {
                objectName: "drawerSettings"
                iconName: "settings"
                title: App.strings.drawerSettings
                onClicked: drawer._go(null)
            }
            Item { width: 1; height: 6 }
            Divider {}
            Item { width: 1; height: 6 }
            ItemDelegate {
                // Start at login: a switch, not a place to go, so the drawer stays open.
                id: loginSwitch
                objectName: "drawerStartAtLogin"
                width: parent.width
                implicitHeight: 44
                leftPadding: 20
                rightPadding: 12
                onClicked: Desktop.startAtLogin = !Desktop.startAtLogin
                // Its own type, so that the switch's id stays out of the deferred contentItem.
                component LoginRow: Row {
                    id: loginRow
                    property real availableWidth
                    spacing: 16
                    Icon { anchors.verticalCenter: parent.verticalCenter; name: "power_settings_new"; size: 22; color: Theme.textMuted }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        width: loginRow.availableWidth - 38 - toggle.width
                        text: App.strings.drawerStartAtLogin
                        color: Theme.text
                        font.pixelSize: 15
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    Switch {
                        id: toggle
                        objectName: "drawerStartAtLoginSwitch"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: Desktop.startAtLogin
                        onToggled: Desktop.startAtLogin = checked
                    }
                }
                contentItem: LoginRow { availableWidth: loginSwitch.availableWidth }
            }
            TunnelBlockingSwitches { width: parent.width }
            Entry {
                objectName: "drawerCopyDiagnostics"
                iconName: "content_copy"
                title: App.strings.drawerCopyDiagnostics
                onClicked: drawer._go(Desktop.copyDiagnostics)
            }
            Entry {
                objectName: "drawerOpenLogFolder"
                iconName: "folder_open"
                title: App.strings.drawerOpenLogFolder
                onClicked: drawer._go(Desktop.openLogFolder)
            }
            Item { width: 1; height: 6 }
            Divider {}
            Item { width: 1; height: 6 }
            Entry { objectName: "drawerAbout"; iconName: "info_outline"; title: App.strings.drawerAbout; onClicked: drawer._go(null) }
            Entry { objectName: "drawerHelp"; iconName: "help_outline"; title: App.strings.drawerHelp; onClicked: drawer._go(null) }
            Entry { objectName: "drawerShare"; iconName: "share"; title: App.strings.drawerShare; onClicked: drawer._go(null) }
            Item { width: 1; height: 6 }
            Divider {}
            Item { width: 1; height: 6 }
            Entry {
                objectName: "drawerLogout"
                iconName: "exit_to_app"
                title: App.strings.drawerLogout
                tint: Theme.danger
                onClicked: drawer._go(drawer.logoutRequested)
            }
        }
    }
}
