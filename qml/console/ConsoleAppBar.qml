import QtQuick
import QtQuick.Controls
import Tarvolix

// The narrow console's top bar: the title beside the shell's back control, and the button that
// opens the drawer.
Rectangle {
    id: root
    // Where the title starts, clear of the back control that the shell lays over it.
    property int leadingInset: 68
    signal menuRequested()

    implicitHeight: 72
    color: ConsoleTheme.surface

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.5)
    }

    Text {
        objectName: "appBarTitle"
        anchors.left: parent.left
        anchors.leftMargin: root.leadingInset
        anchors.right: menu.left
        anchors.rightMargin: 12
        anchors.verticalCenter: menu.verticalCenter
        text: App.strings.consoleTitle
        color: "#FFFFFF"
        font.pixelSize: 18
        font.bold: true
        elide: Text.ElideRight
    }
    IconButton {
        id: menu
        objectName: "menuButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
        iconName: "menu"
        Accessible.name: App.strings.consoleOpenMenu
        ToolTip.visible: hovered
        ToolTip.delay: 500
        ToolTip.text: App.strings.consoleOpenMenu
        onClicked: root.menuRequested()
        ConsoleFocusRing { radius: width / 2 + 3 }
    }
}
