import QtQuick
import QtQuick.Controls
import Tarvolix

// One figure of the statistics row: a tinted square with the icon, the label, the value.
// Alone in its row (`horizontal`) it lies flat: icon and label at the left, the value at the
// right, so that a full-width card is no large empty box. Its height follows its content.
Item {
    id: root
    property string icon
    property color color: Theme.text
    property string label
    property string value
    property bool horizontal: false

    readonly property real _margin: 13
    implicitHeight: horizontal ? Math.max(tile.height, valueLabel.implicitHeight) + 2 * _margin
                               : tile.height + 6 + labelLabel.implicitHeight + 4 + valueLabel.implicitHeight + 2 * _margin

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: Theme.card
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }

    Rectangle {
        id: tile
        x: root._margin
        y: root.horizontal ? (root.height - height) / 2 : root._margin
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
        id: labelLabel
        objectName: "statLabel"
        x: root.horizontal ? tile.x + tile.width + 12 : root._margin
        y: root.horizontal ? (root.height - height) / 2 : tile.y + tile.height + 6
        width: root.horizontal ? valueLabel.x - x - 12 : root.width - 2 * root._margin
        text: root.label
        color: root.horizontal ? Theme.textMuted : Theme.textFaint
        font.pixelSize: root.horizontal ? 14 : 12
        elide: Text.ElideRight
    }
    Label {
        id: valueLabel
        objectName: "statValue"
        x: root.horizontal ? root.width - root._margin - width : root._margin
        y: root.horizontal ? (root.height - height) / 2 : labelLabel.y + labelLabel.height + 4
        width: root.horizontal ? Math.min(implicitWidth, root.width / 2) : root.width - 2 * root._margin
        text: root.value
        color: Theme.text
        font.pixelSize: root.horizontal ? 17 : 15
        font.bold: true
        horizontalAlignment: root.horizontal ? Text.AlignRight : Text.AlignLeft
        elide: Text.ElideRight
    }
}
