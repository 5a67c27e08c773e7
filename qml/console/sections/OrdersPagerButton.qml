import QtQuick
import QtQuick.Controls
import Tarvolix

// A round chevron of the pager; dimmed and deaf when there is no page that way.
AbstractButton {
    id: control
    property string iconName

    implicitWidth: 36
    implicitHeight: 36
    opacity: enabled ? 1 : 0.35
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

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
