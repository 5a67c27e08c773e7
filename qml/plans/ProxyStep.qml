import QtQuick
import QtQuick.Controls
import Tarvolix

// One numbered step of the how-to: the number in a small round tinted badge, the text beside it.
Row {
    id: root
    property string number
    property string text

    spacing: 12
    Rectangle {
        width: 22; height: 22
        radius: 11
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
        border.color: Qt.rgba(Theme.accentBright.r, Theme.accentBright.g, Theme.accentBright.b, 0.8)
        Label {
            anchors.centerIn: parent
            text: root.number
            color: Theme.text
            font.pixelSize: 12
            font.bold: true
        }
    }
    Label {
        width: root.width - 34
        text: root.text
        color: Theme.textMuted
        font.pixelSize: 14
        lineHeight: 1.25
        wrapMode: Text.Wrap
    }
}
