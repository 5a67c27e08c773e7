import QtQuick
import Tarvolix

// The first screen: the pulsing mark while the session check decides where the user starts.
Item {
    id: screen
    objectName: "SplashScreen"
    readonly property SplashScreenState screenState: splash

    SplashScreenState {
        id: splash
        onDecided: (signedIn) => Nav.replaceAll(signedIn ? Nav.connectScreen : Nav.welcomeScreen)
    }
    Component.onCompleted: splash.begin()

    SplashFace { anchors.fill: parent }
}
