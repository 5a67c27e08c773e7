import QtQuick
import QtQuick.Controls
import Tarvolix

// One figure of the statistics row: a tinted square with the icon, the label, the value.
Item {
    id: root
    property string icon
    property color color: Theme.text
    property string label
    property string value

    implicitHeight: 94

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Qt.rgba(0.145, 0.176, 0.463, 1)
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }

    Column {
        anchors.fill: parent
        anchors.margins: 13
        spacing: 6
        Rectangle {
            width: 30; height: 30
            radius: 9
            color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.16)
            Icon {
                anchors.centerIn: parent
                name: root.icon
                size: 18
                color: root.color
            }
        }
        Label {
            objectName: "statLabel"
            width: parent.width
            text: root.label
            color: Theme.textFaint
            font.pixelSize: 12
            elide: Text.ElideRight
        }
        Label {
            objectName: "statValue"
            width: parent.width
            text: root.value
            color: Theme.text
            font.pixelSize: 15
            font.bold: true
            elide: Text.ElideRight
        }
    }
}
