import QtQuick
import Tarvolix

// A compact label in a tone: tinted fill, tinted border, fully rounded ends.
Rectangle {
    id: pill
    property string label
    property color tone: ConsoleTheme.accent
    property string icon

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: ConsoleTheme.alpha(tone, 0.15)
    border.width: 1
    border.color: ConsoleTheme.alpha(tone, 0.35)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Icon {
            visible: pill.icon !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: pill.icon
            size: 13
            color: pill.tone
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.label
            color: pill.tone
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
}
