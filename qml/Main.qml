import QtQuick
import QtQuick.Window
import Tarvolix

// The app root: one window. Its first frame is the splash face; the shell with the navigation
// stack loads beneath it and takes over once its first screen is in place.
Window {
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

    Loader {
        id: shell
        anchors.fill: parent
        asynchronous: true
        focus: true
        onLoaded: item.start(window.initialScreen, window.initialProperties)
        function begin() { if (source == "") source = "AppShell.qml"; }
    }
    // The shell starts loading once the face is on screen (or shortly after, for a window that
    // is never drawn, such as a minimised one).
    Connections {
        target: window
        function onFrameSwapped() { shell.begin(); }
    }
    Timer { interval: 150; running: true; onTriggered: shell.begin() }

    SplashFace {
        anchors.fill: parent
        z: 20
        visible: !(shell.item && shell.item.started)
    }
}
