import QtQuick
import Tarvolix

// A label in a fixed column and its value beside it, on the value's first line.
Item {
    id: root
    property string label
    property string value
    property color valueColor: "#FFFFFF"

    width: parent ? parent.width : 0
    implicitHeight: valueText.implicitHeight + 12

    Text {
        width: 120
        anchors.baseline: valueText.baseline
        text: root.label
        color: ConsoleTheme.muted
        font.pixelSize: 13
        elide: Text.ElideRight
    }
    Text {
        id: valueText
        objectName: "fieldValue"
        x: 120
        y: 6
        width: root.width - 120
        text: root.value
        color: root.valueColor
        font.pixelSize: 14
        lineHeight: 1.4
        wrapMode: Text.Wrap
    }
}
