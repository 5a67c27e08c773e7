import QtQuick
import Qt5Compat.GraphicalEffects
import Tarvolix

// The accent glow around a tile (the logo tile, a chosen plan). The only file that imports the
// effects module, and it is not linted (see cmake/qml_files.cmake).
RectangularGlow {
    property real tileRadius: 0
    cornerRadius: tileRadius + glowRadius
    glowRadius: 26
    spread: 0.22
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
}
