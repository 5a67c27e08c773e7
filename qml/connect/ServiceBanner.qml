import QtQuick
import QtQuick.Controls
import Tarvolix

// A calm notice while no control-plane endpoint answers: the app keeps trying by itself, so
// there is nothing to press; it goes when the service answers again.
TintedCard {
    id: root
    accent: Theme.notice
    icon: "cloud_off"
    iconCentered: true
    body: App.strings.serviceUnreachable
    bodySize: 14
    bodyLabel.objectName: "serviceBannerText"

    Spinner {
        width: 18
        height: 18
        strokeWidth: 2
        color: root.accent
        running: root.visible
    }
}
