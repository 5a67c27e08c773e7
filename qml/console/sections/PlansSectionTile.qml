pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tarvolix

// One plan: name (and the current mark), price, its device and duration lines, and the button
// that buys it; current and free plans have nothing to buy, so their button is disabled.
Rectangle {
    id: tile
    required property int index
    required property plan plan
    required property bool current
    required property bool busy
    readonly property bool actionable: !current && !plan.isFree
    signal chosen()

    objectName: "planTile" + index
    implicitHeight: content.implicitHeight + 36
    radius: 14
    color: current ? ConsoleTheme.alpha(ConsoleTheme.accent, 0.12) : ConsoleTheme.inset
    border.width: 1
    border.color: current ? ConsoleTheme.alpha(ConsoleTheme.accent, 0.6) : ConsoleTheme.faintOutline

    ColumnLayout {
        id: content
        x: 18
        y: 18
        width: tile.width - 36
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            // As high with the pill as without it, so tiles side by side line up.
            Layout.preferredHeight: pill.implicitHeight
            spacing: 8
            Text {
                objectName: "planName"
                Layout.fillWidth: true
                text: tile.plan.unnamed ? App.strings.consoleUnnamedPlan : tile.plan.name
                color: "#FFFFFF"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            ConsolePill {
                id: pill
                objectName: "currentPill"
                visible: tile.current
                label: App.strings.consoleCurrentPlan
                tone: ConsoleTheme.success
            }
        }

        Text {
            objectName: "planPrice"
            Layout.topMargin: 12
            Layout.fillWidth: true
            text: tile.plan.isFree && !tile.plan.nameSaysFree ? App.strings.consoleFree : tile.plan.consolePrice
            color: "#FFFFFF"
            font.pixelSize: 26
            font.weight: Font.Bold
            elide: Text.ElideRight
        }

        PlansSectionSpecLine {
            objectName: "deviceLine"
            visible: tile.plan.hasDevicesLabel
            Layout.topMargin: 14
            Layout.fillWidth: true
            iconName: "devices"
            // One device is no plural.
            text: (tile.plan.devicesLabel === "1" ? App.strings.consoleDeviceLimitOne
                                                  : App.strings.consoleDeviceLimit).replace("{n}", tile.plan.devicesLabel)
        }
        PlansSectionSpecLine {
            objectName: "durationLine"
            visible: tile.plan.hasDurationLabel
            Layout.topMargin: tile.plan.hasDevicesLabel ? 8 : 14
            Layout.fillWidth: true
            iconName: "schedule"
            text: App.strings.consoleDuration.replace("{n}", tile.plan.durationLabel)
        }

        ConsoleButton {
            objectName: "planButton"
            Layout.topMargin: 16
            Layout.fillWidth: true
            primary: true
            expand: true
            label: tile.current ? App.strings.consoleCurrentPlanAction
                 : tile.plan.isFree ? App.strings.consoleFreePlanAction
                 : App.strings.consoleChoosePlan
            actionable: tile.actionable
            busy: tile.busy
            onClicked: tile.chosen()
        }
    }
}
