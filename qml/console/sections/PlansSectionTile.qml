pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Tarvolix

// One plan: name (and the current mark), price, its device and duration lines, and the button
// that buys it; current and free plans have nothing to buy, so their button is disabled.
Rectangle {
    id: tile
    required property int index
    required property string planId
    required property string name
    required property bool unnamed
    required property string priceText
    required property bool free
    required property bool current
    required property bool busy
    required property bool hasDevices
    required property string devices
    required property bool hasDuration
    required property string duration
    required property int action
    required property bool actionable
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
                text: tile.unnamed ? App.strings.consoleUnnamedPlan : tile.name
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
            text: tile.free ? App.strings.consoleFree : tile.priceText
            color: "#FFFFFF"
            font.pixelSize: 26
            font.weight: Font.Bold
            elide: Text.ElideRight
        }

        PlansSectionSpecLine {
            objectName: "deviceLine"
            visible: tile.hasDevices
            Layout.topMargin: 14
            Layout.fillWidth: true
            iconName: "devices"
            text: App.strings.consoleDeviceLimit.replace("{n}", tile.devices)
        }
        PlansSectionSpecLine {
            objectName: "durationLine"
            visible: tile.hasDuration
            Layout.topMargin: tile.hasDevices ? 8 : 14
            Layout.fillWidth: true
            iconName: "schedule"
            text: App.strings.consoleDuration.replace("{n}", tile.duration)
        }

        ConsoleButton {
            objectName: "planButton"
            Layout.topMargin: 16
            Layout.fillWidth: true
            primary: true
            expand: true
            label: tile.action === PlansSectionModel.CurrentPlanAction ? App.strings.consoleCurrentPlanAction
                 : tile.action === PlansSectionModel.FreePlanAction ? App.strings.consoleFreePlanAction
                 : App.strings.consoleChoosePlan
            actionable: tile.actionable
            busy: tile.busy
            onClicked: tile.chosen()
        }
    }
}
