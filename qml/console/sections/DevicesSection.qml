import QtQuick
import Tarvolix

// Drawn by its own state type once it is built.
ConsoleCard {
    objectName: "DevicesSection"
    signal refreshRequested()
    ConsoleLoading {}
}
