import QtQuick
import Tarvolix

// Drawn by its own state type once it is built.
ConsoleCard {
    objectName: "OverviewSection"
    // Values of ConsoleSection.Section.
    signal sectionRequested(int section)
    ConsoleLoading {}
}
