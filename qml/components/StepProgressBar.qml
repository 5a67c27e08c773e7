pragma ComponentBehavior: Bound
import QtQuick
import Tarvolix

// Equal segments in a row; those up to the current step are lit in the brand colour.
Item {
    id: root
    property int current: 0
    property int count: 2

    implicitHeight: 4
    implicitWidth: 120

    Row {
        anchors.fill: parent
        spacing: 6
        Repeater {
            model: root.count
            Rectangle {
                id: segment
                required property int index
                objectName: "segment" + segment.index
                readonly property bool lit: segment.index <= root.current
                width: (root.width - (root.count - 1) * 6) / root.count
                height: 4
                radius: 2
                color: segment.lit ? Theme.accent : Qt.rgba(1, 1, 1, 0.18)
                Behavior on color { ColorAnimation { duration: 350 } }
            }
        }
    }
}
