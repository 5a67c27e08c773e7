import QtQuick
import QtQuick.Controls
import Tarvolix

// Says while traffic outside the tunnel is blocked; once the service has stopped reconnecting it
// says that the blocking stays and offers the way out (disconnect). Hidden otherwise.
Item {
    id: root
    property TunnelBlockingState blockingState: TunnelBlockingState {}
    visible: blockingState.blocking
    implicitHeight: blockingState.gaveUp ? gaveUpCard.implicitHeight : waitingCard.implicitHeight

    TintedCard {
        id: waitingCard
        width: root.width
        visible: !root.blockingState.gaveUp
        accent: Theme.notice
        icon: "shield"
        iconCentered: true
        body: App.strings.vpnBlockingUntilBack
        bodySize: 14
        bodyLabel.objectName: "tunnelBlockingText"
    }
    // Its own card: a card with a trailing button gives its text less room.
    TintedCard {
        id: gaveUpCard
        width: root.width
        visible: root.blockingState.gaveUp
        accent: Theme.danger
        icon: "shield"
        body: App.strings.vpnBlockingGaveUp
        bodySize: 14
        bodyLabel.objectName: "tunnelBlockingGaveUpText"

        Button {
            objectName: "tunnelBlockingDisconnect"
            flat: true
            text: App.strings.vpnBlockingDisconnect
            onClicked: root.blockingState.disconnect()
        }
    }
}
