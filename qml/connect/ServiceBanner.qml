import QtQuick
import QtQuick.Controls
import Tarvolix

// A calm notice while no control-plane endpoint answers: the app keeps trying by itself, so
// there is nothing to press; it goes when the service answers again.
Rectangle {
    id: root
    readonly property color accent: "#8E9AC4"

    implicitHeight: Math.max(icon.height, message.implicitHeight) + 28
    radius: 16
    color: Qt.tint(Qt.rgba(0.145, 0.176, 0.463, 1), Qt.rgba(accent.r, accent.g, accent.b, 0.12))
    border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.45)

    Icon {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        name: "cloud_off"
        size: 24
        color: root.accent
    }
    Label {
        id: message
        objectName: "serviceBannerText"
        anchors.left: icon.right
        anchors.leftMargin: 12
        anchors.right: spinner.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: App.strings.serviceUnreachable
        color: Theme.textMuted
        font.pixelSize: 14
        lineHeight: 1.2
        wrapMode: Text.Wrap
    }
    Spinner {
        id: spinner
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        strokeWidth: 2
        color: root.accent
        running: root.visible
    }
}
