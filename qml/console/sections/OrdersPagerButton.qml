import QtQuick
import QtQuick.Controls
import Tarvolix

// A round chevron of the pager; dimmed and deaf when there is no page that way.
AbstractButton {
    id: control
    property string iconName
    // What the button does, for the tooltip and the screen reader.
    property string label

    implicitWidth: 36
    implicitHeight: 36
    opacity: enabled ? 1 : 0.35
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // Enter does what a click does, as Space already does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    ConsoleFocusRing { radius: width / 2 + 3 }
    Accessible.name: label
    ToolTip.visible: hovered && label !== ""
    ToolTip.delay: 500
    ToolTip.text: label

    background: Rectangle {
        radius: width / 2
        color: control.hovered ? ConsoleTheme.alpha(ConsoleTheme.accent, 0.12) : "transparent"
        border.width: 1
        border.color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.9)
    }
    contentItem: Icon {
        name: control.iconName
        size: 20
        color: control.enabled ? ConsoleTheme.accent : ConsoleTheme.muted
    }
}
