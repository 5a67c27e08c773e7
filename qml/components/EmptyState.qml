import QtQuick
import QtQuick.Controls
import Tarvolix

// What a list says when it has nothing to show: a faint icon, a message, and below them
// whatever is given as children (a retry).
Column {
    id: root
    property string icon: "cloud_off"
    property string message
    property int messageSize: 15
    property alias messageLabel: messageLabel
    default property alias actions: actionArea.data

    spacing: 14
    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: root.icon
        size: 48
        color: Theme.textFaint
    }
    Label {
        id: messageLabel
        width: parent.width
        text: root.message
        color: Theme.textMuted
        font.pixelSize: root.messageSize
        lineHeight: 1.2
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    Item {
        id: actionArea
        anchors.horizontalCenter: parent.horizontalCenter
        width: childrenRect.width
        height: childrenRect.height
        visible: children.length > 0
    }
}
