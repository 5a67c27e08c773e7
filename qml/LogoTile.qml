import QtQuick
import Qt5Compat.GraphicalEffects
import Tarvolix

// The app's mark: a rounded navy tile with a white lightning bolt, optionally glowing.
Item {
    id: root
    property bool glow: true
    property real size: 90

    implicitWidth: size
    implicitHeight: size

    RectangularGlow {
        anchors.fill: tile
        visible: root.glow
        glowRadius: 26
        spread: 0.22
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
        cornerRadius: tile.radius + glowRadius
    }
    Rectangle {
        id: tile
        anchors.fill: parent
        radius: 24 * root.size / 90
        color: Theme.tile
        antialiasing: true
        // without the glow a hairline keeps the tile apart from the navy around it
        border.width: root.glow ? 0 : 1
        border.color: Qt.rgba(1, 1, 1, 0.07)
        Icon {
            anchors.centerIn: parent
            name: "bolt"
            size: root.size / 2
        }
    }
}
