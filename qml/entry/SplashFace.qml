import QtQuick
import Tarvolix

// What the splash draws, built from plain Qt Quick items and two pictures only (the glow and
// the spinner's arc, drawn by tools/assets/make_splash_assets.py), so the window's first frame
// needs no controls, shader effects or shapes.
Item {
    id: face
    property bool running: visible

    Backdrop { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 90; height: 90
            Image {
                anchors.centerIn: parent
                width: 162; height: 162 // the tile, spread 4 and blur 32 on each side
                source: "../assets/splash_glow.png"
                smooth: true
                // Shown only until the first screen: not kept in the image cache after.
                cache: false
            }
            LogoTile { anchors.fill: parent; glow: false; bordered: false }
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
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24; height: 24
            source: "../assets/spinner_arc.png"
            smooth: true
            cache: false
            // An ordinary animation, not an Animator: with no vsync an Animator draws as fast as it can.
            RotationAnimation on rotation {
                from: 0; to: 360
                duration: 900
                loops: Animation.Infinite
                running: face.running
            }
        }
    }
}
