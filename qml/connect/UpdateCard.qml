import QtQuick
import QtQuick.Controls
import Tarvolix

// The offer of a newer release, with its install button (busy while the install runs).
Rectangle {
    id: root
    property string version
    property string installedVersion   // empty when not known
    property bool installing: false
    signal install()

    implicitHeight: row.implicitHeight + 28
    radius: 16
    color: Qt.tint(Qt.rgba(0.145, 0.176, 0.463, 1), Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22))
    border.color: Qt.rgba(Theme.accentBright.r, Theme.accentBright.g, Theme.accentBright.b, 0.6)

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 14
        spacing: 12
        Icon {
            id: icon
            name: "system_update"
            size: 24
            color: Qt.lighter(Theme.accentBright, 1.6)
        }
        Column {
            width: parent.width - icon.width - button.width - 2 * parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Label {
                objectName: "updateTitle"
                width: parent.width
                text: App.strings.updateCardTitle.replace("{version}", root.version)
                color: Theme.text
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                objectName: "updateBody"
                width: parent.width
                text: root.installing ? App.strings.updateCardInstalling
                                      : App.strings.updateCardBody.replace("{installed}", root.installedVersion !== "" ? root.installedVersion : App.strings.updateVersionUnknown)
                color: Theme.textMuted
                font.pixelSize: 13
                lineHeight: 1.2
                wrapMode: Text.Wrap
            }
        }
        Button {
            id: button
            objectName: "installButton"
            anchors.verticalCenter: parent.verticalCenter
            enabled: !root.installing
            text: root.installing ? "" : App.strings.updateInstallNow
            highlighted: true
            font.capitalization: Font.MixedCase
            implicitWidth: Math.max(96, contentItem.implicitWidth + 32)
            onClicked: root.install()
            Spinner {
                objectName: "installSpinner"
                anchors.centerIn: parent
                width: 18; height: 18
                visible: root.installing
                color: Theme.text
                strokeWidth: 2
            }
        }
    }
}
