import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarvolix

// The drawer's switches for traffic outside the tunnel: block it while the VPN is wanted (on by
// default) and, with blocking, keep the local network reachable (off by default). Switches, not
// places to go: the drawer stays open.
Column {
    id: root
    property TunnelBlockingState blockingState: TunnelBlockingState {}

    component SwitchRow: ItemDelegate {
        id: row
        property string iconName
        property string title
        property string subtitle
        property bool on
        property string switchName
        signal flipped(bool checked)
        width: parent ? parent.width : 0
        implicitHeight: 62
        leftPadding: 20
        rightPadding: 12
        onClicked: row.flipped(!row.on)
        contentItem: Row {
            spacing: 16
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: row.iconName
                size: 22
                color: row.enabled ? Theme.textMuted : Theme.textFaint
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: row.availableWidth - 38 - toggle.width
                spacing: 2
                Label {
                    width: parent.width
                    text: row.title
                    color: row.enabled ? Theme.text : Theme.textFaint
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    // The drawer is narrow: a long title takes a second line rather than losing words.
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Label {
                    width: parent.width
                    text: row.subtitle
                    color: Theme.textMuted
                    font.pixelSize: 12
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            Switch {
                id: toggle
                objectName: row.switchName
                anchors.verticalCenter: parent.verticalCenter
                checked: row.on
                onToggled: row.flipped(checked)
            }
        }
    }

    SwitchRow {
        objectName: "drawerBlockOutsideTunnel"
        switchName: "drawerBlockOutsideTunnelSwitch"
        iconName: "shield"
        title: App.strings.drawerBlockOutsideTunnel
        subtitle: App.strings.drawerBlockOutsideTunnelSub
        on: root.blockingState.blockOutsideTunnel
        onFlipped: (checked) => root.blockingState.blockOutsideTunnel = checked
    }
    SwitchRow {
        objectName: "drawerAllowLocalNetwork"
        switchName: "drawerAllowLocalNetworkSwitch"
        enabled: root.blockingState.blockOutsideTunnel
        iconName: "lan"
        title: App.strings.drawerAllowLocalNetwork
        subtitle: App.strings.drawerAllowLocalNetworkSub
        on: root.blockingState.allowLocalNetwork
        onFlipped: (checked) => root.blockingState.allowLocalNetwork = checked
    }
}
