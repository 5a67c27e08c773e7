pragma ComponentBehavior: Bound
import QtQuick
import Tarvolix

// The five section tiles in navigation order, the current one marked. Shared by the sidebar
// and the drawer.
Column {
    id: root
    property ConsoleShellState shellState
    signal sectionChosen(int section)

    width: parent ? parent.width : 0
    spacing: 4

    Repeater {
        model: root.shellState ? root.shellState.titles : []
        ConsoleNavTile {
            required property int index
            required property string modelData
            objectName: "navTile" + index
            iconName: ConsoleTheme.sectionIcons[index]
            label: modelData
            current: root.shellState !== null && root.shellState.section === index
            onClicked: root.sectionChosen(index)
        }
    }
}
