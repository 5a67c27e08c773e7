import QtQuick
import QtQuick.Controls
import Tarvolix

// Sign in with e-mail address and password, ask for a reset e-mail, or go on to sign up.
Item {
    id: screen
    objectName: "LoginScreen"
    readonly property LoginScreenState screenState: loginState

    LoginScreenState {
        id: loginState
        email: emailField.text
        password: passwordField.text
        onMessage: (text, style) => Nav.showMessage(text, style)
        // On top, the connect screen goes above this one. An answer that comes after the user
        // opened registration still leads into the app; a second tap's success opens nothing.
        onSignedIn: {
            // An earlier refusal ("wrong password") is stale now: it must not follow into the app.
            if (Nav.messages)
                Nav.messages.clear();
            if (Nav.isOpen(Nav.connectScreen))
                return;
            if (screen.StackView.status === StackView.Active)
                Nav.push(Nav.connectScreen);
            else
                Nav.replaceAll(Nav.connectScreen);
        }
    }

    Backdrop { anchors.fill: parent }

    ScreenHeader {
        id: header
        z: 1
        backVisible: screen.StackView.index > 0
        active: screen.StackView.status === StackView.Active
        serviceNotice: true
        LanguageToggle { objectName: "languageToggle" }
    }

    FormPage {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        topInset: 0

        LogoTile {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 80
        }
        Item { width: 1; height: 28 }
        Label {
            width: parent.width
            text: App.strings.loginTitle
            color: Theme.text
            font.pixelSize: 30
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 10 }
        Label {
            width: parent.width
            text: App.strings.loginSubtitle
            color: Theme.textMuted
            font.pixelSize: 15
            lineHeight: 1.25
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 32 }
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
            onAccepted: loginState.signIn()
        }
        Item { width: 1; height: 8 }
        Item {
            width: parent.width
            height: resetLink.implicitHeight
            TextLink {
                id: resetLink
                objectName: "resetLink"
                anchors.right: parent.right
                text: App.strings.forgotPassword
                boldAction: false
                underline: true
                pixelSize: 14
                restingOpacity: loginState.resetRunning ? 0.35 : 0.7
                enabled: !loginState.resetRunning
                onClicked: loginState.requestReset()
            }
        }
        Item { width: 1; height: 12; visible: resendLink.visible }
        TextLink {
            id: resendLink
            objectName: "resendConfirmationLink"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: loginState.unconfirmedAddress !== ""
            text: App.strings.loginResendConfirmation
            underline: true
            boldAction: false
            pixelSize: 14
            restingOpacity: loginState.resending ? 0.35 : 0.85
            enabled: !loginState.resending
            onClicked: loginState.resendConfirmation()
        }
        Item { width: 1; height: 20 }
        BrandButton {
            objectName: "loginButton"
            width: parent.width
            text: App.strings.login
            onClicked: loginState.signIn()
        }
        Item { width: 1; height: 20 }
        TextLink {
            objectName: "signUpLine"
            anchors.horizontalCenter: parent.horizontalCenter
            prompt: App.strings.noAccount
            text: App.strings.signUp
            onClicked: Nav.push(Nav.registerScreen)
        }
    }
}
