import QtQuick
import Tarvolix

// The e-mail address: the current one (kept while a change waits for confirmation) and the
// new one; submitting saves.
ConsoleCard {
    id: card
    required property AccountSectionState screenState

    objectName: "emailCard"
    title: App.strings.consoleChangeEmail

    Column {
        width: parent.width
        spacing: 12

        ConsoleField {
            objectName: "currentEmailField"
            label: App.strings.consoleCurrentEmail
            value: card.screenState.currentEmail
        }
        AccountInput {
            objectName: "newEmailInput"
            width: parent.width
            placeholderText: App.strings.consoleNewEmailHint
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            text: card.screenState.newEmail
            onTextEdited: card.screenState.newEmail = text
            onAccepted: card.screenState.saveEmail()
        }
        ConsoleButton {
            objectName: "emailSave"
            label: App.strings.consoleSave
            primary: true
            expand: true
            busy: card.screenState.savingEmail
            onClicked: card.screenState.saveEmail()
        }
    }
}
