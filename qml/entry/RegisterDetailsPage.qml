import QtQuick
import QtQuick.Controls
import Tarvolix

// Registration's first page: name, e-mail address and password, then continue.
FormPage {
    id: page
    objectName: "detailsPage"
    required property RegisterScreenState screenState
    readonly property string name: nameField.text
    readonly property string email: emailField.text
    readonly property string password: passwordField.text

    topInset: 16

    LogoTile {
        anchors.horizontalCenter: parent.horizontalCenter
        size: 80
        glow: true
    }
    Item { width: 1; height: 26 }
    Label {
        width: parent.width
        text: App.strings.signUpTitle
        color: Theme.text
        font.pixelSize: 30
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
    }
    Item { width: 1; height: 10 }
    Label {
        width: parent.width
        text: App.strings.signUpSubtitle
        color: Theme.textMuted
        font.pixelSize: 15
        lineHeight: 1.25
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 30 }
    InputField {
        id: nameField
        objectName: "nameField"
        width: parent.width
        leadingIcon: "person"
        placeholderText: App.strings.nameHint
        onAccepted: emailField.forceActiveFocus()
    }
    Item { width: 1; height: 16 }
    InputField {
        id: emailField
        objectName: "emailField"
        width: parent.width
        leadingIcon: "mail"
        placeholderText: App.strings.emailHint
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        onAccepted: passwordField.forceActiveFocus()
    }
    Item { width: 1; height: 16 }
    PasswordField {
        id: passwordField
        objectName: "passwordField"
        width: parent.width
        placeholderText: App.strings.passwordHint
        onAccepted: page.screenState.submitDetails()
    }
    Item { width: 1; height: 28 }
    BrandButton {
        objectName: "continueButton"
        width: parent.width
        text: App.strings.commonContinue
        busy: page.screenState.registering
        onClicked: page.screenState.submitDetails()
    }
}
