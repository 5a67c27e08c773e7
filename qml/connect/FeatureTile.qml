import QtQuick
import QtQuick.Controls
import Tarvolix

// A fixed feature of the service: an icon above its label. Not interactive.
Rectangle {
    id: root
    property string icon
    property string label

    implicitHeight: features.implicitHeight + 26
    radius: 16
    color: Qt.rgba(0.125, 0.153, 0.412, 1)
    border.color: Qt.rgba(1, 1, 1, 0.06)

    Column {
        id: features
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 8
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.icon
            size: 24
            color: Qt.lighter(Theme.accentBright, 1.5)
        }
        Label {
            width: parent.width
            text: root.label
            color: Theme.textMuted
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }
}
