import QtQuick
import QtQuick.Controls
import Tarvolix

// A card tinted with its accent: faint fill over the card colour, stronger border, an optional
// icon, a title in the accent and a muted body; anything given as children sits at the right
// end (a button, a spinner). Banners, notes and the update offer are all this card.
Rectangle {
    id: root
    property color accent: Theme.accentBright
    property real tintStrength: 0.12
    property real borderStrength: 0.45
    property color borderColor: Qt.rgba(accent.r, accent.g, accent.b, borderStrength)
    property string icon                    // empty: no icon
    property color iconColor: accent
    property string title                   // empty: body only
    property color titleColor: accent
    property int titleSize: 14
    property bool titleElides: false
    property string body
    property int bodySize: 13
    property real bodyLineHeight: 1.2
    property int padding: 14
    property int spacing: 12
    property int textSpacing: 4
    property bool iconCentered: false       // else level with the first line
    property alias titleLabel: titleLabel
    property alias bodyLabel: bodyLabel
    default property alias trailing: trail.data

    implicitHeight: Math.max(iconItem.visible ? iconItem.height : 0, texts.implicitHeight, trail.childrenRect.height) + 2 * padding
    radius: 16
    color: Theme.cardTint(accent, tintStrength)
    border.color: borderColor

    Icon {
        id: iconItem
        visible: root.icon !== ""
        x: root.padding
        y: root.iconCentered ? (root.height - height) / 2 : root.padding
        name: root.icon
        size: 24
        color: root.iconColor
    }
    Column {
        id: texts
        x: iconItem.visible ? iconItem.x + iconItem.width + root.spacing : root.padding + 2
        anchors.verticalCenter: parent.verticalCenter
        width: (trail.children.length > 0 ? trail.x - root.spacing : root.width - root.padding - 2) - x
        spacing: root.title !== "" ? root.textSpacing : 0
        Label {
            id: titleLabel
            visible: root.title !== ""
            width: parent.width
            text: root.title
            color: root.titleColor
            font.pixelSize: root.titleSize
            font.bold: true
            wrapMode: root.titleElides ? Text.NoWrap : Text.Wrap
            elide: root.titleElides ? Text.ElideRight : Text.ElideNone
        }
        Label {
            id: bodyLabel
            width: parent.width
            text: root.body
            color: Theme.textMuted
            font.pixelSize: root.bodySize
            lineHeight: root.bodyLineHeight
            wrapMode: Text.Wrap
        }
    }
    Item {
        id: trail
        anchors.right: parent.right
        anchors.rightMargin: root.padding
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
