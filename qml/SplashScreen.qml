import QtQuick
import QtQuick.Controls
import Tarvolix

// The first screen: the pulsing mark while the session check decides where the user starts.
Item {
    id: screen
    objectName: "SplashScreen"

    SplashScreenState {
        id: splash
        onDecided: (target) => Nav.replaceAll(target)
    }
    Component.onCompleted: splash.begin()

    Backdrop { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)

        LogoTile {
            id: logo
            anchors.horizontalCenter: parent.horizontalCenter
            glow: true
            SequentialAnimation on scale {
                loops: Animation.Infinite
                NumberAnimation { from: 0.92; to: 1.08; duration: 900; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.08; to: 0.92; duration: 900; easing.type: Easing.InOutQuad }
            }
        }
        Item { width: 1; height: 28 }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "TarvolixVPN"
            color: Theme.text
            font.pixelSize: 32
            font.bold: true
            font.letterSpacing: 1.2
        }
        Item { width: 1; height: 40 }
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24; height: 24
            color: Theme.accent
            strokeWidth: 2.5
        }
    }
}
