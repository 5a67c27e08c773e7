pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tarvolix

// The narrow console's bottom navigation: the five sections side by side, the current one in
// the accent tone.
Rectangle {
    id: root
    property ConsoleShellState shellState
    signal sectionChosen(int section)

    implicitHeight: 62
    color: ConsoleTheme.surface

    Rectangle {
        width: parent.width
        height: 1
        color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.5)
    }

    Row {
        anchors.fill: parent
        Repeater {
            model: root.shellState ? root.shellState.titles : []
            AbstractButton {
                id: item
                required property int index
                required property string modelData
                readonly property bool current: root.shellState !== null && root.shellState.section === index
                readonly property color tint: current ? ConsoleTheme.accent : ConsoleTheme.muted
                objectName: "bottomItem" + index
                width: root.width / 5
                height: root.height
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                ConsoleFocusRing { inset: 2; radius: 10 }
                text: modelData
                Accessible.name: modelData
                onClicked: root.sectionChosen(index)
                background: Item {}
                contentItem: Column {
                    topPadding: 9
                    spacing: 3
                    Icon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: ConsoleTheme.sectionIcons[item.index]
                        size: 24
                        color: item.tint
                    }
                    Text {
                        width: item.width - 8
                        x: 4
                        text: item.modelData
                        color: item.tint
                        font.pixelSize: 12
                        font.weight: item.current ? Font.DemiBold : Font.Normal
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
