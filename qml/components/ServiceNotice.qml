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

    readonly property real _maxWidth: parent ? parent.width - 48 : 400
    implicitWidth: Math.min(16 + ring.width + 10 + label.implicitWidth + 18, _maxWidth)
    implicitHeight: Math.max(40, label.height + 20)
    width: implicitWidth
    height: implicitHeight
    radius: Math.min(height / 2, 20)
    color: Theme.surfaceRaised
    border.color: Qt.rgba(Theme.busy.r, Theme.busy.g, Theme.busy.b, 0.5)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Spinner {
        id: ring
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 16; height: 16
        strokeWidth: 2
        color: Theme.busy
        running: root.shown && root.visible
    }
    Label {
        id: label
        objectName: "serviceNoticeText"
        anchors.left: ring.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: root.width - 16 - ring.width - 10 - 18
        text: App.strings.serviceUnreachable
        color: Theme.text
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
}
