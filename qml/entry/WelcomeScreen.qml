import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvolix

// Greets a signed-out user and leads to the sign-in screen.
Item {
    id: screen
    objectName: "WelcomeScreen"

    Backdrop { anchors.fill: parent }

    ScreenHeader {
        id: header
        z: 1
        backVisible: false
        serviceNotice: true
        LanguageToggle { objectName: "languageToggle" }
    }

    ColumnLayout {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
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
            onClicked: Nav.push(Nav.loginScreen)
        }
        TextLink {
            objectName: "signInLine"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20 - 4
            prompt: App.strings.alreadyHaveAccount
            text: App.strings.signIn
            onClicked: Nav.push(Nav.loginScreen)
        }
        Item { Layout.preferredHeight: 30 - 4 }
    }
}
