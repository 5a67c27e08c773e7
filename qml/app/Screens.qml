import QtQuick
import Tarvolix

// Every screen of the app as a component, handed to Nav once. The one place that names the
// screen types, so that screens can open each other without depending on each other.
QtObject {
    readonly property Component splash: Component { SplashScreen {} }
    readonly property Component welcome: Component { WelcomeScreen {} }
    readonly property Component login: Component { LoginScreen {} }
    readonly property Component register: Component { RegisterScreen {} }
    readonly property Component connect: Component { ConnectScreen {} }
    readonly property Component subscribe: Component { SubscribeScreen {} }
    readonly property Component proxySubscription: Component { ProxySubscriptionScreen {} }
    readonly property Component console: Component { ConsolePlaceholder {} }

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
