import QtQuick
import QtQuick.Controls
import Tarvolix

// The house's full-width action button, 56 high. `busy` disables it and shows a progress ring
// in place of its text. Kinds: "filled" (brand accent), "light" (white, dark text), "outlined".
Button {
    id: control
    property bool busy: false
    property string kind: "filled"
    property string iconName: ""

    readonly property color _ink: kind === "light" ? Theme.background : Theme.text
    readonly property color _fill: kind === "light" ? "#FFFFFF" : kind === "outlined" ? "transparent" : Theme.accent

    enabled: !busy
    implicitHeight: 56
    // the style's insets would draw the button 12 lower than it is
    topInset: 0
    bottomInset: 0
    implicitWidth: Math.max(160, label.implicitWidth + 48)
    padding: 12
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.pixelSize: 17
    font.weight: Font.DemiBold
    Accessible.name: text

    background: Rectangle {
        radius: Theme.radiusButton
        color: control._fill
        opacity: control.enabled || control.busy ? 1 : 0.45
        border.width: control.kind === "outlined" ? (control.visualFocus ? 2.5 : 1.5) : (control.visualFocus ? 2 : 0)
        border.color: control.kind === "outlined" ? Qt.rgba(1, 1, 1, control.hovered || control.visualFocus ? 0.95 : 0.45)
                                                  : Qt.rgba(1, 1, 1, 0.9)
        Rectangle {
            // hover and press feedback over any fill
            anchors.fill: parent
            radius: parent.radius
            color: control.kind === "light" ? Theme.background : "#FFFFFF"
            opacity: control.down ? 0.16 : control.hovered ? 0.07 : 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
        }
    }

    contentItem: Item {
        implicitHeight: label.implicitHeight
        Row {
            // a disabled button's text dims with its fill, so it does not read as an action
            opacity: control.enabled ? 1 : 0.6
            anchors.centerIn: parent
            spacing: 8
            visible: !control.busy
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconName !== ""
                name: control.iconName
                size: 20
                color: control._ink
            }
            Label {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control._ink
                elide: Text.ElideRight
            }
        }
        Spinner {
            objectName: "busySpinner"
            anchors.centerIn: parent
            width: 22; height: 22
            visible: control.busy
            color: control._ink
            strokeWidth: 2.5
        }
    }
}
