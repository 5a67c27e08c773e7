import QtQuick
import QtQuick.Layouts
import Tarvolix

// A tinted box with an info icon and soft text (reasons, pending changes, the payment notice);
// optionally a close button at its end.
Rectangle {
    id: root
    property string text
    property color tone: ConsoleTheme.warning
    property real fillOpacity: 0.10
    property real borderOpacity: 0.30
    property bool closable: false
    signal closed()

    width: parent ? parent.width : 0
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: ConsoleTheme.alpha(tone, fillOpacity)
    border.width: 1
    border.color: ConsoleTheme.alpha(tone, borderOpacity)

    RowLayout {
        id: row
        x: 14
        y: 12
        width: root.width - 28
        spacing: 10
        Icon {
            Layout.alignment: Qt.AlignTop
            name: "info_outline"
            size: 18
            color: root.tone
        }
        Text {
            objectName: "noticeText"
            Layout.fillWidth: true
            text: root.text
            color: ConsoleTheme.soft
            font.pixelSize: 13
            lineHeight: 1.35
            wrapMode: Text.Wrap
        }
        IconButton {
            objectName: "noticeClose"
            visible: root.closable
            Layout.alignment: Qt.AlignTop
            implicitWidth: 24
            implicitHeight: 24
            iconName: "close"
            iconSize: 16
            color: ConsoleTheme.soft
            onClicked: root.closed()
            ConsoleFocusRing { radius: width / 2 + 3 }
        }
    }
}
