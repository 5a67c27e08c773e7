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
                text: "有新版本 " + root.version
                color: Theme.text
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                objectName: "updateBody"
                width: parent.width
                text: root.installing ? "正在下载并安装…安装时可能会弹一次系统权限确认。"
                                      : "当前版本 " + (root.installedVersion !== "" ? root.installedVersion : "未知")
                                        + "。点击更新会自动下载并安装，来源是我们的下载服务器。"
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
