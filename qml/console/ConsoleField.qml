import QtQuick
import Tarvolix

// A label in a fixed column and its value beside it.
Row {
    id: root
    property string label
    property string value
    property color valueColor: "#FFFFFF"

    width: parent ? parent.width : 0
    spacing: 0
    topPadding: 6
    bottomPadding: 6

    Text {
        width: 120
        text: root.label
        color: ConsoleTheme.muted
        font.pixelSize: 13
        elide: Text.ElideRight
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        objectName: "fieldValue"
        width: root.width - 120
        text: root.value
        color: root.valueColor
        font.pixelSize: 14
        lineHeight: 1.4
        wrapMode: Text.Wrap
        anchors.verticalCenter: parent.verticalCenter
    }
}
