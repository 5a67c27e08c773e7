import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvolix

// The narrow console's drawer: the heading, the sections, and sign-out at its foot.
Drawer {
    id: drawer
    objectName: "consoleDrawer"
    property ConsoleShellState shellState
    signal sectionChosen(int section)
    signal signOutRequested()

    edge: Qt.LeftEdge
    width: parent ? Math.min(300, Math.round(parent.width * 0.84)) : 300
    height: parent ? parent.height : 760
    padding: 0
    Overlay.modal: Rectangle { color: Qt.rgba(0.03, 0.04, 0.12, 0.6) }
    background: Rectangle {
        color: ConsoleTheme.surface
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.5)
        }
    }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            objectName: "drawerHeading"
            Layout.fillWidth: true
            Layout.topMargin: 26
            Layout.leftMargin: 26
            Layout.rightMargin: 16
            Layout.bottomMargin: 6
            text: App.strings.consoleTitle
            color: "#FFFFFF"
            font.pixelSize: 20
            font.bold: true
            elide: Text.ElideRight
        }
        ConsoleNavList {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            shellState: drawer.shellState
            onSectionChosen: (section) => drawer.sectionChosen(section)
        }
        Item { Layout.fillHeight: true }
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            implicitHeight: 1
            color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.8)
        }
        ConsoleNavTile {
            objectName: "navSignOut"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 16
            iconName: "logout"
            label: App.strings.consoleSignOut
            // one sign-out at a time
            enabled: drawer.shellState === null || !drawer.shellState.signingOut
            onClicked: drawer.signOutRequested()
        }
    }
}
