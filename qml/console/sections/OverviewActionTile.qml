import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvolix

// A quick link: the card decoration, an accent icon, title over subtitle, a chevron; a tap
// anywhere on it counts.
AbstractButton {
    id: tile
    property string iconName
    property string title
    property string subtitle

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // Enter does what a click does, as Space already does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    ConsoleFocusRing { radius: ConsoleTheme.cardRadius + 3 }
    implicitHeight: row.implicitHeight + 2 * ConsoleTheme.cardPadding
    text: title
    Accessible.name: title
    Accessible.description: subtitle

    background: Rectangle {
        radius: ConsoleTheme.cardRadius
        color: tile.hovered ? Qt.lighter(ConsoleTheme.surface, 1.12) : ConsoleTheme.surface
        border.width: 1
        border.color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.5)
    }
    contentItem: Item {
        RowLayout {
            id: row
            x: ConsoleTheme.cardPadding
            width: parent.width - 2 * ConsoleTheme.cardPadding
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            Icon {
                name: tile.iconName
                size: 24
                color: ConsoleTheme.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: tile.title
                    color: "#FFFFFF"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                // Wraps rather than being cut where two tiles share a narrow row.
                Text {
                    objectName: "tileSubtitle"
                    Layout.fillWidth: true
                    text: tile.subtitle
                    color: ConsoleTheme.muted
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
            Icon {
                name: "chevron_right"
                size: 20
                color: ConsoleTheme.muted
            }
        }
    }
}
