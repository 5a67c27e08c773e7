import QtQuick
import Tarvolix

// The centred empty or unavailable state of a console list.
Column {
    id: root
    property string icon
    property string title
    property string body

    width: parent ? parent.width : 0
    topPadding: 32
    bottomPadding: 32

    Icon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: root.icon
        size: 44
        color: ConsoleTheme.muted
    }
    Item { width: 1; height: 8 }
    Text {
        width: root.width
        text: root.title
        color: ConsoleTheme.soft
        font.pixelSize: 15
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 8 }
    Text {
        objectName: "emptyBody"
        width: root.width
        text: root.body
        color: ConsoleTheme.muted
        font.pixelSize: 13
        lineHeight: 1.5
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
