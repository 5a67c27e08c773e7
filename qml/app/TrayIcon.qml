import QtQuick
import Qt.labs.platform as Platform
import Tarvolix

// The tray (Linux status notifier) or menu-bar item. It reads everything from Desktop, which
// follows the VPN service while the window is closed too.
Platform.SystemTrayIcon {
    id: tray
    visible: true
    icon.source: Desktop.trayIcon
    tooltip: Desktop.trayTooltip

    Component.onCompleted: Desktop.trayAvailable = available
    onActivated: reason => {
        if (reason !== Platform.SystemTrayIcon.Context)
            Desktop.showWindow()
    }

    menu: Platform.Menu {
        Platform.MenuItem {
            text: Desktop.connectActionText
            onTriggered: Desktop.toggleConnection()
        }
        Platform.MenuItem {
            text: App.strings.trayShowWindow
            onTriggered: Desktop.showWindow()
        }
        Platform.MenuSeparator {}
        Platform.MenuItem {
            text: App.strings.trayQuit
            onTriggered: Desktop.quit()
        }
    }
}
