import QtQuick
import Tarvolix

// What the devices card shows without rows: none registered, or the list cannot be had.
ConsoleEmpty {
    property bool unavailable: false

    icon: unavailable ? "cloud_off" : "devices_other"
    title: unavailable ? App.strings.consoleDevicesUnavailable : App.strings.consoleNoDevices
    body: unavailable ? App.strings.consoleDevicesUnavailableBody : App.strings.consoleNoDevicesBody
}
