import QtQuick
import QtQuick.Controls
import Tarvolix

// A calm note while no control-plane endpoint answers; start-up keeps trying in the background
// and the note goes by itself when the service is back.
Rectangle {
    id: root
    objectName: "serviceNotice"
    property bool reachable: Startup.reachable

    readonly property bool shown: !reachable
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 250 } }

    implicitWidth: Math.min(row.implicitWidth + 32, parent ? parent.width - 48 : 400)
    implicitHeight: Math.max(40, label.implicitHeight + 20)
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Theme.tile
    border.color: Qt.rgba(Theme.busy.r, Theme.busy.g, Theme.busy.b, 0.45)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 32)
        spacing: 10
        Spinner {
            id: ring
            anchors.verticalCenter: parent.verticalCenter
            width: 16; height: 16
            strokeWidth: 2
            color: Theme.busy
            running: root.shown && root.visible
        }
        Label {
            id: label
            objectName: "serviceNoticeText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - 32 - ring.width - row.spacing)
            text: App.strings.serviceUnreachable
            color: Theme.text
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }
}
