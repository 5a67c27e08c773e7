import QtQuick
import QtQuick.Controls
import Tarvolix

// A tappable line of text: an optional lead-in followed by the action in bold
// ("Don't have an account? " + "Sign up"), or a lone underlined link.
AbstractButton {
    id: control
    property string prompt: ""
    property color promptColor: Theme.textMuted
    property bool underline: false
    property bool boldAction: true
    property int pixelSize: 15
    property real restingOpacity: 1.0

    implicitWidth: row.implicitWidth + 8
    implicitHeight: Math.max(32, row.implicitHeight + 8)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: restingOpacity
    Accessible.name: prompt + text

    Behavior on opacity { NumberAnimation { duration: 150 } }

    // An underlined link is underlined at rest, so keyboard focus needs a mark of its own.
    background: Rectangle {
        objectName: "focusRing"
        radius: 6
        color: "transparent"
        border.width: control.visualFocus ? 1.5 : 0
        border.color: Theme.accentBright
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            Label {
                visible: control.prompt !== ""
                text: control.prompt
                color: control.promptColor
                font.pixelSize: control.pixelSize
            }
            Label {
                objectName: "actionLabel"
                text: control.text
                color: Theme.text
                font.pixelSize: control.pixelSize
                font.bold: control.boldAction
                font.underline: control.underline || control.hovered || control.visualFocus
            }
        }
    }
}
