import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvolix

// The console's button: primary (accent fill) or outlined, busy (a spinner in place of the
// icon), and as wide as its content unless `expand`. Without an action (`actionable` false) or
// while busy it is dimmed and ignores taps.
AbstractButton {
    id: control
    property string label
    property string iconName
    property bool primary: false
    property bool busy: false
    property bool expand: false
    property bool actionable: true

    readonly property color _ink: primary ? "#FFFFFF" : ConsoleTheme.accent

    enabled: actionable && !busy
    opacity: enabled ? 1 : 0.5
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // Enter does what a click does, as Space already does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    text: label
    // In a column, as wide as it; in a layout, the width the layout has left.
    width: expand && parent ? parent.width : implicitWidth
    Layout.fillWidth: expand
    implicitWidth: row.implicitWidth + 36
    implicitHeight: 42
    Accessible.name: label

    ConsoleFocusRing { radius: 13 }

    background: Rectangle {
        radius: 10
        color: control.primary ? (control.down ? Qt.darker(ConsoleTheme.accent, 1.15) : ConsoleTheme.accent)
                               : (control.hovered ? ConsoleTheme.alpha(ConsoleTheme.accent, 0.08) : "transparent")
        border.width: control.primary ? 0 : 1
        border.color: ConsoleTheme.alpha(ConsoleTheme.accent, 0.5)
    }
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Spinner {
                objectName: "buttonSpinner"
                visible: control.busy
                anchors.verticalCenter: parent.verticalCenter
                width: 15
                height: 15
                strokeWidth: 2
                color: control._ink
            }
            Icon {
                visible: !control.busy && control.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: control.iconName
                size: 18
                color: control._ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.label
                color: control._ink
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
    }
}
