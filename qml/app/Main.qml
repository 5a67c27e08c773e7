import QtQuick
import QtQuick.Window
import Tarvolix

// The app root: one window. Its first frame is the splash face; the shell with the navigation
// stack loads beneath it and takes over once its first screen is in place.
Window {
    id: window
    // The first screen, a property of Screens; developer tools open others directly.
    property string initialScreen: "splash"
    property var initialProperties: ({})

    width: 420
    height: 760
    minimumWidth: 360
    minimumHeight: 600
    // Started at login the app waits in the tray; without a tray the window shows after all.
    visible: !Desktop.startedAtLogin
    title: "TarvolixVPN"
    color: Theme.background

    Loader {
        id: shell
        anchors.fill: parent
        asynchronous: true
        focus: true
        // The shell pushes its first screen as it is made, so the face can go once it is ready.
        function begin() {
            if (source == "")
                setSource("AppShell.qml", { "initialScreen": window.initialScreen, "initialProperties": window.initialProperties });
        }
    }
    // The shell starts loading once the face is on screen (or shortly after, for a window that
    // is never drawn, such as a minimised one).
    Connections {
        target: window
        function onFrameSwapped() { shell.begin(); }
    }
    Timer { interval: 150; running: true; onTriggered: shell.begin() }

    // Signed in (the connect screen on the stack) with a tray: closing hides the window and the
    // tunnel stays up. Otherwise closing quits, which stops a running tunnel first.
    // Quitting never waits for the window: the app ends by itself once the tunnel is stopped.
    onClosing: close => {
        close.accepted = false;
        if (Desktop.quitting)
            return;
        if (Desktop.trayAvailable && Nav.isOpen(Nav.connectScreen))
            window.hide();
        else
            Desktop.quit();
    }
    Connections {
        target: Desktop
        function onShowWindowRequested() {
            window.show();
            window.raise();
            window.requestActivate();
        }
        function onMessage(text, style) { Nav.showMessage(text, style); }
    }
    // The tray comes after the first frame; it needs nothing on screen to be useful.
    Loader {
        id: tray
        active: Desktop.trayPossible && (shell.status === Loader.Ready || Desktop.startedAtLogin)
        source: "TrayIcon.qml"
        onLoaded: if (!Desktop.trayAvailable && !window.visible) window.show()
    }
    Component.onCompleted: if (!Desktop.trayPossible && !window.visible) window.show()

    // Gone once the shell has taken over: its glow picture, text and backdrop are not kept.
    Loader {
        anchors.fill: parent
        z: 20
        active: shell.status !== Loader.Ready
        sourceComponent: SplashFace {}
    }
}
