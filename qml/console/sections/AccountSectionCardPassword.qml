import QtQuick
import Tarvolix

// The password: current, new and its confirmation, each with its own eye; submitting the
// confirmation saves.
ConsoleCard {
    id: card
    required property AccountSectionState screenState

    objectName: "passwordCard"
    title: App.strings.consoleChangePassword

    Column {
        width: parent.width
        spacing: 12

        AccountInput {
            objectName: "currentPasswordInput"
            width: parent.width
            password: true
            hidden: card.screenState.currentPasswordHidden
            placeholderText: App.strings.consoleCurrentPasswordHint
            text: card.screenState.currentPassword
            onTextEdited: card.screenState.currentPassword = text
            onEyeClicked: card.screenState.toggleCurrentPasswordHidden()
        }
        AccountInput {
            objectName: "newPasswordInput"
            width: parent.width
            password: true
            hidden: card.screenState.newPasswordHidden
            placeholderText: App.strings.consoleNewPasswordHint
            text: card.screenState.newPassword
            onTextEdited: card.screenState.newPassword = text
            onEyeClicked: card.screenState.toggleNewPasswordHidden()
        }
        AccountInput {
            objectName: "confirmPasswordInput"
            width: parent.width
            password: true
            hidden: card.screenState.confirmPasswordHidden
            placeholderText: App.strings.consoleConfirmPasswordHint
            text: card.screenState.confirmPassword
            onTextEdited: card.screenState.confirmPassword = text
            onEyeClicked: card.screenState.toggleConfirmPasswordHidden()
            onAccepted: card.screenState.savePassword()
        }
        Text {
            objectName: "passwordMismatch"
            visible: card.screenState.passwordMismatch
            width: parent.width
            text: App.strings.consolePasswordMismatch
            color: ConsoleTheme.danger
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: App.strings.consolePasswordRule
            color: ConsoleTheme.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        ConsoleButton {
            objectName: "passwordSave"
            label: App.strings.consoleSave
            primary: true
            expand: true
            busy: card.screenState.savingPassword
            onClicked: card.screenState.savePassword()
        }
    }
}
