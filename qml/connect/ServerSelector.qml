import QtQuick
import QtQuick.Controls
import Tarvolix

// The chosen server's flag and country, or the invitation to choose one; a press asks for the sheet.
AbstractButton {
    id: selector
    property ServerSelection selection: null
    // While a tunnel is up or coming up the choice cannot change.
    property bool locked: false
    readonly property bool hasServer: selection !== null && selection.hasSelected
    readonly property string flagText: hasServer ? selection.selectedFlag : "🌐"
    readonly property string countryText: hasServer ? selection.selectedCountry : App.strings.selectServer
    height: 54
    hoverEnabled: true
    Accessible.name: countryText
    background: Rectangle {
        radius: 16
        color: Theme.cardTint(Qt.rgba(1, 1, 1, 1),
                             selector.down && !selector.locked ? 0.10 : selector.hovered && !selector.locked ? 0.06 : 0.02)
        border.color: Qt.rgba(1, 1, 1, 0.12)
        Behavior on color { ColorAnimation { duration: 120 } }
    }
    // Its own type, so that the ids inside stay out of the deferred contentItem.
    component Content: Item {
        id: content
        property string flag
        property string country
        property bool locked
        Label {
            id: flagLabel
            objectName: "selectorFlag"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: content.flag
            font.pixelSize: 24
            font.family: Theme.emojiFont
        }
        Label {
            objectName: "selectorCountry"
            anchors.left: flagLabel.right
            anchors.leftMargin: flagLabel.text !== "" ? 12 : 0
            anchors.right: arrow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: content.country
            color: Theme.text
            font.pixelSize: 16
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Icon {
            id: arrow
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "keyboard_arrow_down"
            size: 24
            color: content.locked ? Theme.textFaint : Theme.textMuted
        }
    }
    contentItem: Content { flag: selector.flagText; country: selector.countryText; locked: selector.locked }
}
