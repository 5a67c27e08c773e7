import QtQuick
import Tarvolix

// What the splash draws, built from plain Qt Quick items only, so the window's first frame
// needs none of the controls: the logo tile pulsing, the product name and a spinner.
Item {
    id: face
    property bool running: visible

    Backdrop { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)

        LogoTile {
            anchors.horizontalCenter: parent.horizontalCenter
            glow: true
            SequentialAnimation on scale {
                running: face.running
                loops: Animation.Infinite
                NumberAnimation { from: 0.92; to: 1.08; duration: 900; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.08; to: 0.92; duration: 900; easing.type: Easing.InOutQuad }
            }
        }
        Item { width: 1; height: 28 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "TarvolixVPN"
            color: Theme.text
            font.family: Theme.fontFamily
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
            running: face.running
        }
    }
}
