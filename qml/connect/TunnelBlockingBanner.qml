import QtQuick
import QtQuick.Controls
import Tarvolix

// Says while traffic outside the tunnel is blocked; once the service has stopped reconnecting it
// says that the blocking stays and offers the way out (disconnect). Hidden otherwise.
TintedCard {
    id: root
    property TunnelBlockingState blockingState: TunnelBlockingState {}
    visible: blockingState.blocking
    accent: blockingState.gaveUp ? Theme.danger : Theme.notice
    icon: "shield"
    iconCentered: !blockingState.gaveUp
    body: blockingState.gaveUp ? App.strings.vpnBlockingGaveUp : App.strings.vpnBlockingUntilBack
    bodySize: 14
    bodyLabel.objectName: "tunnelBlockingText"

    Button {
        objectName: "tunnelBlockingDisconnect"
        visible: root.blockingState.gaveUp
        flat: true
        text: App.strings.vpnBlockingDisconnect
        onClicked: root.blockingState.disconnect()
    }
}
