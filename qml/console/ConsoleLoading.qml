import QtQuick
import Tarvolix

// A section's loading area: a small accent spinner in the middle of the given height.
Item {
    objectName: "consoleLoading"
    width: parent ? parent.width : 0
    implicitHeight: 220
    height: implicitHeight

    Spinner {
        anchors.centerIn: parent
        width: 24
        height: 24
        color: ConsoleTheme.accent
    }
}
