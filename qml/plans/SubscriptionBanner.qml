import QtQuick
import QtQuick.Controls
import Tarvolix

// The subscribe screen's current subscription: a placeholder while it loads, then the plan and
// its expiry with a cancel button (green), or a note that there is none.
Item {
    id: root
    property bool loading: true
    property bool active: false
    property string activeLine
    property string expiryLine
    property real shimmer
    signal cancelRequested()

    height: loading ? 72 : banner.implicitHeight

    ShimmerBox {
        objectName: "bannerShimmer"
        anchors.fill: parent
        visible: root.loading
        phase: root.shimmer
    }
    Rectangle {
        id: banner
        objectName: "currentSubBanner"
        visible: !root.loading
        width: parent.width
        implicitHeight: 72
        radius: 18
        color: root.active ? Theme.cardTint(Theme.success, 0.16) : Theme.cardTint(Qt.rgba(1, 1, 1, 1), 0.02)
        border.color: root.active ? Qt.rgba(0, 0.898, 0.627, 0.55) : Qt.rgba(1, 1, 1, 0.1)
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            width: parent.width - 36 - (cancel.visible ? cancel.width + 8 : 0)
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: root.active ? "check_circle" : "info_outline"
                size: 26
                color: root.active ? Theme.success : Theme.textMuted
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 38
                spacing: 2
                Label {
                    objectName: "bannerTitle"
                    width: parent.width
                    text: root.active ? root.activeLine : App.strings.subscribeNoActive
                    color: Theme.text
                    font.pixelSize: 16
                    font.bold: root.active
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "bannerExpiry"
                    visible: root.active
                    text: root.expiryLine
                    color: Theme.textMuted
                    font.pixelSize: 13
                }
            }
        }
        Button {
            id: cancel
            objectName: "cancelButton"
            visible: root.active
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: "Cancel"
            font.pixelSize: 13
            font.capitalization: Font.MixedCase
            onClicked: root.cancelRequested()
        }
    }
}
