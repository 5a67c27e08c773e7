import QtQuick
import QtQuick.Layouts
import Tarvolix

// One line of a plan tile: a small muted icon and soft text.
RowLayout {
    id: line
    property string iconName
    property string text

    spacing: 8
    Icon {
        name: line.iconName
        size: 16
        color: ConsoleTheme.muted
    }
    Text {
        objectName: "specText"
        Layout.fillWidth: true
        text: line.text
        color: ConsoleTheme.soft
        font.pixelSize: 13
        elide: Text.ElideRight
    }
}
