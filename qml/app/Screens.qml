import QtQuick
import Tarvolix

// Every screen of the app, handed to Nav once. The one place that knows where the screens'
// files are, so that screens open each other without depending on each other (two screen files
// naming each other would be a cycle) and each is loaded only when first opened.
QtObject {
    // The entry screens are seen once a run, or once a sign-in: nothing of them stays after.
    readonly property ScreenRef splash: ScreenRef {
        source: Qt.resolvedUrl("../entry/SplashScreen.qml")
        releaseWhenClosed: true
    }
    readonly property ScreenRef welcome: ScreenRef {
        source: Qt.resolvedUrl("../entry/WelcomeScreen.qml")
        releaseWhenClosed: true
    }
    readonly property ScreenRef login: ScreenRef {
        source: Qt.resolvedUrl("../entry/LoginScreen.qml")
        releaseWhenClosed: true
    }
    readonly property ScreenRef register: ScreenRef {
        source: Qt.resolvedUrl("../entry/RegisterScreen.qml")
        releaseWhenClosed: true
    }
    readonly property ScreenRef connect: ScreenRef { source: Qt.resolvedUrl("../connect/ConnectScreen.qml") }
    readonly property ScreenRef subscribe: ScreenRef { source: Qt.resolvedUrl("../plans/SubscribeScreen.qml") }
    readonly property ScreenRef proxySubscription: ScreenRef {
        source: Qt.resolvedUrl("../plans/ProxySubscriptionScreen.qml")
    }
    readonly property ScreenRef console: ScreenRef {
        source: Qt.resolvedUrl("../console/ConsoleShell.qml")
        releaseWhenClosed: true
    }

    Component.onCompleted: {
        Nav.splashScreen = splash;
        Nav.welcomeScreen = welcome;
        Nav.loginScreen = login;
        Nav.registerScreen = register;
        Nav.connectScreen = connect;
        Nav.subscribeScreen = subscribe;
        Nav.proxySubscriptionScreen = proxySubscription;
        Nav.consoleScreen = console;
    }
}
