import QtQuick
import Tarvolix

// Drawn by its own state type once it is built.
ConsoleCard {
    objectName: "OrdersSection"
    ConsoleLoading {}
}
