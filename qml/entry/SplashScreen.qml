import QtQuick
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

    SplashFace { anchors.fill: parent }
}
