import QtQuick
import Tarvolix

// The account console; its sections come in one at a time.
Rectangle {
    id: shell
    objectName: "ConsoleShell"
    color: ConsoleTheme.page
    ConsoleMessage { id: messageBar; anchors.fill: parent; z: 10 }
    Component.onCompleted: ConsoleTheme.messageBar = messageBar
}
