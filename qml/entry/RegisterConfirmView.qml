import QtQuick
import QtQuick.Controls
import Tarvolix

// Shown instead of the plans when the new account must confirm its e-mail address first:
// where the mail went, a resend button and the way back to sign-in.
FormPage {
    id: view
    objectName: "confirmView"
    required property RegisterScreenState screenState

    topInset: 40

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 96; height: 96; radius: 48
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
        border.width: 1.5
        Icon { anchors.centerIn: parent; name: "mark_email_unread"; size: 46 }
    }
    Item { width: 1; height: 28 }
    Label {
        width: parent.width
        text: App.strings.confirmEmailTitle
        color: Theme.text
        font.pixelSize: 24
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 14 }
    Label {
        objectName: "sentTo"
        width: parent.width
        text: App.strings.confirmEmailSentTo + "<br>" + "<b><font color='#B9A8FF'>" + _html(view.screenState.confirmationAddress) + "</font></b>"
        textFormat: Text.StyledText
        color: Theme.textMuted
        font.pixelSize: 15
        lineHeight: 1.3
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        function _html(s: string): string { return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;"); }
    }
    Item { width: 1; height: 16 }
    Label {
        width: parent.width
        text: App.strings.confirmEmailHint
        color: Theme.textMuted
        font.pixelSize: 14
        lineHeight: 1.3
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Item { width: 1; height: 30 }
    BrandButton {
        objectName: "resendButton"
        width: parent.width
        kind: "outlined"
        text: view.screenState.resending ? "…" : App.strings.confirmEmailResend
        enabled: !view.screenState.resending
        onClicked: view.screenState.resend()
    }
    Item { width: 1; height: 14 }
    BrandButton {
        objectName: "goLoginButton"
        width: parent.width
        text: App.strings.confirmEmailGoLogin
        onClicked: view.screenState.goToSignIn()
    }
}
