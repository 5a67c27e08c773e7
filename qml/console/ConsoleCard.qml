import QtQuick
import QtQuick.Layouts
import Tarvolix

// The console's card: surface fill, a faint outline, an optional title row with a trailing
// element, then the content (the card's children).
Rectangle {
    id: card
    property string title
    // Shown at the end of the title row, e.g. a count.
    property Item trailing: null
    property int padding: ConsoleTheme.cardPadding
    default property alias content: body.data

    implicitWidth: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 2 * padding
    radius: ConsoleTheme.cardRadius
    color: ConsoleTheme.surface
    border.width: 1
    border.color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.5)

    Column {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 16

        RowLayout {
            id: header
            visible: card.title !== ""
            width: parent.width
            spacing: 12
            Text {
                Layout.fillWidth: true
                text: card.title
                color: "#FFFFFF"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Item {
                id: trailingSlot
                implicitWidth: card.trailing ? card.trailing.implicitWidth : 0
                implicitHeight: card.trailing ? card.trailing.implicitHeight : 0
            }
        }
        Item {
            id: body
            width: parent.width
            implicitHeight: childrenRect.height
            height: implicitHeight
        }
    }

    onTrailingChanged: if (trailing) trailing.parent = trailingSlot
    Component.onCompleted: if (trailing) trailing.parent = trailingSlot
}
