import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvolix

// Greets a signed-out user and leads to the sign-in screen.
Item {
    id: screen
    objectName: "WelcomeScreen"

    Backdrop { anchors.fill: parent }

    LanguageToggle {
        objectName: "languageToggle"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 20
        anchors.rightMargin: 24
        z: 1
    }

    ColumnLayout {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 20 + 40
        anchors.bottomMargin: 20
        width: Math.min(parent.width - 48, Theme.formMaxWidth)
        spacing: 0

        Item { Layout.fillHeight: true }

        LogoTile {
            Layout.alignment: Qt.AlignHCenter
            glow: false
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 28
            text: App.strings.appTitle
            color: Theme.text
            font.pixelSize: 36
            font.bold: true
        }
        Label {
            objectName: "tagline"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            Layout.fillWidth: true
            text: App.strings.welcomeTagline
            color: Theme.text
            font.pixelSize: 16
            lineHeight: 1.25
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Item { Layout.fillHeight: true }

        BrandButton {
            objectName: "getStartedButton"
            Layout.fillWidth: true
            kind: "light"
            text: App.strings.getStarted
            font.pixelSize: 20
            font.weight: Font.DemiBold
            onClicked: Nav.push("LoginScreen")
        }
        TextLink {
            objectName: "signInLine"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20 - 4
            prompt: App.strings.alreadyHaveAccount
            text: App.strings.signIn
            onClicked: Nav.push("LoginScreen")
        }
        Item { Layout.preferredHeight: 30 - 4 }
    }
}
