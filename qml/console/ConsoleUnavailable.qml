import QtQuick
import Tarvolix

// A section whose data could not be read: what is missing, why, and a way to ask again. Not
// an empty state: nothing is known about what the account has.
Column {
    id: root
    property string title
    property string body
    signal retryRequested()

    width: parent ? parent.width : 0
    topPadding: 32
    bottomPadding: 32
    spacing: 8

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "cloud_off"
        size: 44
        color: ConsoleTheme.muted
    }
    Text {
        objectName: "unavailableTitle"
        width: root.width
        text: root.title
        color: ConsoleTheme.soft
        font.pixelSize: 15
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "unavailableBody"
        width: root.width
        text: root.body
        color: ConsoleTheme.muted
        font.pixelSize: 13
        lineHeight: 1.5
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 8 }
    ConsoleButton {
        objectName: "retryButton"
        anchors.horizontalCenter: parent.horizontalCenter
        label: App.strings.consoleRetry
        iconName: "refresh"
        onClicked: root.retryRequested()
    }
}
