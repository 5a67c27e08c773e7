pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tarvolix

// The membership card: tone and icon by status, plan title and pill, the field rows, the
// reason notice of an inactive account, and the buttons that lead on.
ConsoleCard {
    id: card
    objectName: "overviewStatusCard"
    required property OverviewSectionState screenState
    signal sectionRequested(int section)

    readonly property bool active: screenState.active
    readonly property color tone: active ? ConsoleTheme.success : ConsoleTheme.warning

    Column {
        width: parent.width

        RowLayout {
            width: parent.width
            spacing: 14
            Rectangle {
                objectName: "overviewBadge"
                implicitWidth: 46
                implicitHeight: 46
                radius: 12
                color: ConsoleTheme.alpha(card.tone, 0.15)
                Icon {
                    objectName: "overviewBadgeIcon"
                    anchors.centerIn: parent
                    name: card.active ? "verified_user" : "lock"
                    size: 24
                    color: card.tone
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Text {
                    objectName: "overviewPlanTitle"
                    Layout.fillWidth: true
                    text: card.screenState.planTitle
                    color: "#FFFFFF"
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                ConsolePill {
                    objectName: "overviewStatusPill"
                    label: card.screenState.statusLabel
                    icon: card.active ? "check_circle" : "warning"
                    tone: card.tone
                }
            }
        }

        Item { width: 1; height: 20 }
        Rectangle { width: parent.width; height: 1; color: ConsoleTheme.alpha(ConsoleTheme.outline, 0.8) }
        Item { width: 1; height: 12 }

        ConsoleField {
            objectName: "overviewExpires"
            label: card.screenState.expiryLabel
            value: card.screenState.expiryText
        }
        ConsoleField {
            objectName: "overviewDaysLeft"
            visible: card.active && card.screenState.daysLeftShown
            label: App.strings.consoleDaysLeft
            value: card.screenState.daysLeftText
            valueColor: card.screenState.daysLeftWarning ? ConsoleTheme.warning : "#FFFFFF"
        }
        ConsoleField {
            objectName: "overviewUsage"
            label: App.strings.consoleDeviceUsage
            value: card.screenState.usageText
            valueColor: card.screenState.usageDanger ? ConsoleTheme.danger : "#FFFFFF"
        }

        Item { width: 1; height: 12; visible: reasonNotice.visible }
        ConsoleNotice {
            id: reasonNotice
            objectName: "overviewReason"
            visible: card.screenState.reasonText !== ""
            text: card.screenState.reasonText
        }

        Item { width: 1; height: 18 }
        Row {
            spacing: 10
            ConsoleButton {
                objectName: "overviewManageDevices"
                visible: card.active
                primary: true
                label: App.strings.consoleManageDevices
                iconName: "devices"
                onClicked: card.sectionRequested(ConsoleSection.Devices)
            }
            ConsoleButton {
                objectName: "overviewRenew"
                visible: card.screenState.paid
                label: App.strings.consoleRenew
                iconName: "autorenew"
                onClicked: card.sectionRequested(ConsoleSection.Plans)
            }
            ConsoleButton {
                objectName: "overviewChoosePlan"
                visible: !card.screenState.paid
                primary: !card.active
                label: App.strings.consoleChoosePlan
                iconName: "arrow_forward"
                onClicked: card.sectionRequested(ConsoleSection.Plans)
            }
        }
    }
}
