import QtQuick
import QtQuick.Controls
import Tarvolix

// Stands in for the account console until it is part of the build: a page with a way back.
Item {
    id: screen
    objectName: "ConsolePlaceholder"

    Backdrop { anchors.fill: parent }

    ScreenHeader { active: screen.StackView.status === StackView.Active }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, Theme.formMaxWidth)
        spacing: 12
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "account_circle"
            size: 56
            color: Theme.textMuted
        }
        Label {
            width: parent.width
            text: App.strings.drawerProfile
            color: Theme.text
            font.pixelSize: 26
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            width: parent.width
            text: App.strings.drawerProfileSub
            color: Theme.textMuted
            font.pixelSize: 15
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
