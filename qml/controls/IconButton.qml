import QtQuick
import QtQuick.Controls
import Tarvolix

// A round, borderless button holding one icon (back arrow, eye toggle).
AbstractButton {
    id: control
    property string iconName
    property int iconSize: 22
    property color color: Theme.text

    implicitWidth: 40
    implicitHeight: 40
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: iconName

    background: Rectangle {
        radius: width / 2
        color: "#FFFFFF"
        opacity: control.down ? 0.16 : control.hovered || control.visualFocus ? 0.08 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }
    contentItem: Icon {
        name: control.iconName
        size: control.iconSize
        color: control.color
    }
}
