import QtQuick
import QtQuick.Controls
import Tarvolix

// The usable subscription link (green): its end date, the link to select, and a copy button.
Rectangle {
    id: root
    objectName: "linkBox"
    property string url
    property string untilDate
    signal copyRequested()

    implicitHeight: linkColumn.implicitHeight + 32
    radius: 18
    color: Theme.cardTint(Theme.success, 0.14)
    border.color: Qt.rgba(0, 0.898, 0.627, 0.55)
    Column {
        id: linkColumn
        x: 18; y: 16
        width: parent.width - 36
        spacing: 12
        Item {
            width: parent.width
            height: 24
            Row {
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                Icon { name: "check_circle"; size: 20; color: Theme.success; anchors.verticalCenter: parent.verticalCenter }
                Label { text: App.strings.proxyAvailable; color: Theme.success; font.pixelSize: 15; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
            }
            Label {
                objectName: "untilText"
                visible: root.untilDate !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: App.strings.proxyUntil + " " + root.untilDate
                color: Theme.textMuted
                font.pixelSize: 13
            }
        }
        Rectangle {
            width: parent.width
            height: link.implicitHeight + 20
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.25)
            border.color: Qt.rgba(1, 1, 1, 0.08)
            TextEdit {
                id: link
                objectName: "linkText"
                x: 12; y: 10
                width: parent.width - 24
                text: root.url
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: Theme.text
                selectionColor: Theme.accent
                font.family: "monospace"
                font.pixelSize: 13
            }
        }
        BrandButton {
            objectName: "copyButton"
            width: parent.width
            implicitHeight: 48
            iconName: "content_copy"
            text: App.strings.proxyCopy
            onClicked: root.copyRequested()
        }
    }
}
