import QtQuick
import Tarvolix

// The wide console's sidebar: the console's mark and title beside the shell's back control, the
// sections, who is signed in, and sign-out.
Rectangle {
    id: root
    property ConsoleShellState shellState
    // Where the title row starts, clear of the back control that the shell lays over it.
    property int leadingInset: 62
    signal sectionChosen(int section)
    signal signOutRequested()

    color: ConsoleTheme.surface

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.5)
    }

    Rectangle {
        id: mark
        x: root.leadingInset
        y: 19
        width: 34
        height: 34
        radius: 10
        color: ConsoleTheme.accent
        Icon { anchors.centerIn: parent; name: "bolt"; size: 20; color: "#FFFFFF" }
    }
    Text {
        objectName: "sidebarTitle"
        anchors.left: mark.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: mark.verticalCenter
        text: App.strings.consoleTitle
        color: "#FFFFFF"
        font.pixelSize: 16
        font.bold: true
        elide: Text.ElideRight
    }

    Flickable {
        id: flick
        y: 80
        width: parent.width
        height: parent.height - y
        contentHeight: column.implicitHeight + 16
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 12
            width: flick.width - 24
            spacing: 12

            ConsoleNavList {
                shellState: root.shellState
                onSectionChosen: (section) => root.sectionChosen(section)
            }
            Rectangle {
                width: parent.width
                height: 1
                color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.8)
            }
            Text {
                objectName: "sidebarEmail"
                visible: root.shellState !== null && root.shellState.email !== ""
                x: 14
                width: parent.width - 28
                text: root.shellState ? root.shellState.email : ""
                color: ConsoleTheme.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            ConsoleNavTile {
                objectName: "navSignOut"
                iconName: "logout"
                label: App.strings.consoleSignOut
                // one sign-out at a time
                enabled: root.shellState === null || !root.shellState.signingOut
                onClicked: root.signOutRequested()
            }
        }
    }
}
