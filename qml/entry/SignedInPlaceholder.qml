import QtQuick
import QtQuick.Controls
import Tarvolix

// Where a signed-in user lands while the connect screen is not part of the build.
Item {
    id: screen
    objectName: "SignedInPlaceholder"

    SignedInState {
        id: session
        onSignedOut: Nav.replaceAll("WelcomeScreen")
    }

    Backdrop { anchors.fill: parent }

    LanguageToggle {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 20
        anchors.rightMargin: 24
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, Theme.formMaxWidth)
        spacing: 0

        LogoTile { anchors.horizontalCenter: parent.horizontalCenter; size: 80 }
        Item { width: 1; height: 28 }
        Label {
            width: parent.width
            text: "TarvolixVPN"
            color: Theme.text
            font.pixelSize: 28
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 12 }
        Label {
            objectName: "who"
            width: parent.width
            text: session.displayName !== "" ? session.displayName : App.strings.drawerUserNameFallback
            color: Theme.text
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Label {
            width: parent.width
            visible: session.email !== "" && session.email !== session.displayName
            text: session.email
            color: Theme.textMuted
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideMiddle
        }
        Item { width: 1; height: 36 }
        BrandButton {
            width: parent.width
            kind: "outlined"
            iconName: "logout"
            text: App.strings.drawerLogout
            busy: session.signingOut
            onClicked: session.signOut()
        }
    }
}
