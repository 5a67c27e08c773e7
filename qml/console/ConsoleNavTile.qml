import QtQuick
import QtQuick.Controls
import Tarvolix

// One entry of the console's sidebar and drawer: icon and label; the current section's on a
// faint accent ground with a short accent bar at its end.
AbstractButton {
    id: tile
    property string iconName
    property string label
    property bool current: false

    width: parent ? parent.width : 0
    implicitHeight: 46
    hoverEnabled: true
    opacity: enabled ? 1 : 0.5
    focusPolicy: Qt.StrongFocus
    // Enter does what a click does, as Space already does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    ConsoleFocusRing { inset: 0; radius: 10 }
    text: label
    Accessible.name: label

    background: Rectangle {
        radius: 10
        color: tile.current ? ConsoleTheme.alpha(ConsoleTheme.accent, 0.18)
                            : tile.hovered || tile.visualFocus ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
        Rectangle {
            objectName: "currentMark"
            visible: tile.current
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 20
            radius: 1.5
            color: ConsoleTheme.accent
        }
    }
    contentItem: Row {
        leftPadding: 14
        rightPadding: 12
        spacing: 12
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: tile.iconName
            size: 20
            color: tile.current ? ConsoleTheme.accent : ConsoleTheme.muted
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: tile.availableWidth - 14 - 12 - 20 - 12
            text: tile.label
            color: tile.current ? "#FFFFFF" : ConsoleTheme.muted
            font.pixelSize: 14
            font.weight: tile.current ? Font.DemiBold : Font.Normal
            elide: Text.ElideRight
        }
    }
}
