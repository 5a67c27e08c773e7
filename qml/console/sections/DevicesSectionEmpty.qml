import QtQuick
import Tarvolix

// What the devices card shows without rows: none registered.
ConsoleEmpty {
    icon: "devices_other"
    title: App.strings.consoleNoDevices
    body: App.strings.consoleNoDevicesBody
}
