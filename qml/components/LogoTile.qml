import QtQuick
import Tarvolix

// The app's mark: a rounded navy tile with a white lightning bolt, optionally glowing.
Item {
    id: root
    property bool glow: true
    // without the glow a hairline keeps the tile apart from the navy around it
    property bool bordered: !glow
    property real size: 90

    implicitWidth: size
    implicitHeight: size

    // Drawn for the 80-unit tile (the sign-in and sign-up pages).
    TileGlow {
        anchors.fill: tile
        visible: root.glow
        kind: "logo"
    }
    Rectangle {
        id: tile
        anchors.fill: parent
        radius: 24 * root.size / 90
        color: Theme.tile
        antialiasing: true
        border.width: root.bordered ? 1 : 0
        border.color: Qt.rgba(1, 1, 1, 0.07)
        Icon {
            anchors.centerIn: parent
            name: "bolt"
            size: root.size / 2
        }
    }
}
