import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarvolix

// The app root: one window, the navigation stack and the shared message bar.
ApplicationWindow {
    id: window
    // The first screen; developer tools open others directly.
    property string initialScreen: "SplashScreen"
    property var initialProperties: ({})

    width: 420
    height: 760
    minimumWidth: 360
    minimumHeight: 600
    visible: true
    title: "TarvolixVPN"
    color: Theme.background
    font.family: Theme.fontFamily

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.background
    Material.background: Theme.background
    Material.foreground: Theme.text

    AppStack {
        id: stack
        anchors.fill: parent
        focus: true
    }

    MessageBar {
        id: messages
        objectName: "messages"
        anchors.fill: parent
        z: 10
    }

    Component.onCompleted: {
        Nav.stack = stack;
        Nav.messages = messages;
        stack.push(Nav.component(initialScreen), initialProperties, StackView.Immediate);
    }
}
