import QtQuick
import QtQuick.Controls
import Tarvolix

// A rounded text field with a leading symbol and an optional trailing icon button.
TextField {
    id: control
    property string leadingIcon: ""
    property string trailingIcon: ""
    signal trailingClicked()

    implicitHeight: 56
    leftPadding: leadingIcon !== "" ? 50 : 18
    rightPadding: trailingIcon !== "" ? 52 : 18
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 16
    color: Theme.text
    placeholderTextColor: Theme.textFaint
    selectByMouse: true
    hoverEnabled: true
    Accessible.name: placeholderText

    background: Rectangle {
        radius: Theme.radiusField
        color: Qt.rgba(Theme.tile.r, Theme.tile.g, Theme.tile.b, 0.88)
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.accentBright
                    : control.hovered ? Qt.rgba(1, 1, 1, 0.28) : Qt.rgba(1, 1, 1, 0.14)
        Behavior on border.color { ColorAnimation { duration: 150 } }

        Icon {
            visible: control.leadingIcon !== ""
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            name: control.leadingIcon
            size: 21
            color: control.activeFocus ? Theme.text : Theme.textMuted
        }
    }

    IconButton {
        objectName: "trailingButton"
        visible: control.trailingIcon !== ""
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 8
        iconName: control.trailingIcon
        iconSize: 21
        color: Theme.textMuted
        focusPolicy: Qt.TabFocus
        onClicked: control.trailingClicked()
    }
}
