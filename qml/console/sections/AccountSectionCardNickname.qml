import QtQuick
import Tarvolix

// The nickname: at most 20 characters (further typing is refused); submitting saves.
ConsoleCard {
    id: card
    required property AccountSectionState screenState

    objectName: "nicknameCard"
    title: App.strings.consoleNickname

    Column {
        width: parent.width
        spacing: 12

        AccountInput {
            objectName: "nicknameInput"
            width: parent.width
            placeholderText: App.strings.consoleNicknameHint
            maximumLength: 20
            text: card.screenState.nickname
            onTextEdited: card.screenState.nickname = text
            onAccepted: card.screenState.saveNickname()
        }
        Text {
            width: parent.width
            text: App.strings.consoleNicknameRule
            color: ConsoleTheme.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        ConsoleButton {
            objectName: "nicknameSave"
            label: App.strings.consoleSave
            primary: true
            expand: true
            busy: card.screenState.savingNickname
            onClicked: card.screenState.saveNickname()
        }
    }
}
