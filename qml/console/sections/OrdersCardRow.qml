pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tarvolix

// One order as a card: the service with its status, then amount, method and time.
Rectangle {
    id: card
    required property string service
    required property string amount
    required property string method
    required property int status
    required property string statusLabel
    required property string statusIcon
    required property string time

    implicitHeight: content.implicitHeight + 28
    radius: 12
    color: ConsoleTheme.inset
    border.width: 1
    border.color: ConsoleTheme.faintOutline

    ColumnLayout {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "serviceText"
                Layout.fillWidth: true
                text: card.service
                color: "#FFFFFF"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            OrdersStatusPill {
                status: card.status
                label: card.statusLabel
                icon: card.statusIcon
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                objectName: "amountText"
                text: card.amount
                color: "#FFFFFF"
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "methodText"
                Layout.fillWidth: true
                text: card.method
                color: ConsoleTheme.soft
                font.pixelSize: 13
                elide: Text.ElideRight
            }
            Text {
                objectName: "timeText"
                text: card.time
                color: ConsoleTheme.muted
                font.pixelSize: 12
            }
        }
    }
}
