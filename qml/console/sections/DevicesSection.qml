pragma ComponentBehavior: Bound
import QtQuick
import Tarvolix

// The devices registered to the account, with their removal; after one the console builds the
// section anew (refreshRequested), which loads the list again.
Item {
    id: root
    objectName: "DevicesSection"
    signal refreshRequested()

    property DevicesSectionState screenState: ownState
    DevicesSectionState { id: ownState; autoStart: false }
    Component.onCompleted: if (screenState === ownState) ownState.start()

    implicitHeight: screenState.loading ? loadingCard.implicitHeight : card.implicitHeight

    Connections {
        target: root.screenState
        function onMessage(text: string, style: int) {
            ConsoleTheme.showConsoleMessage(text, style === MessageStyle.Error);
        }
        function onRemoved() {
            root.refreshRequested();
        }
    }

    ConsoleCard {
        id: loadingCard
        objectName: "devicesLoading"
        visible: root.screenState.loading
        width: root.width
        ConsoleLoading { height: 220 }
    }

    ConsoleCard {
        id: card
        objectName: "devicesCard"
        visible: !root.screenState.loading
        width: root.width
        title: App.strings.consoleDevices
        trailing: Text {
            objectName: "deviceCount"
            visible: root.screenState.emptyKind !== DevicesSectionState.EmptyKind.unavailable
            text: root.screenState.countLabel
            color: ConsoleTheme.muted
            font.pixelSize: 12
        }

        DevicesSectionEmpty {
            objectName: "devicesEmpty"
            visible: root.screenState.emptyKind === DevicesSectionState.EmptyKind.noDevices
        }
        ConsoleUnavailable {
            objectName: "devicesUnavailable"
            visible: root.screenState.emptyKind === DevicesSectionState.EmptyKind.unavailable
            title: App.strings.consoleDevicesUnavailable
            body: root.screenState.unavailableText
            onRetryRequested: root.screenState.retry()
        }

        Column {
            objectName: "deviceRows"
            visible: root.screenState.devices.count > 0
            width: parent.width
            spacing: 10

            Repeater {
                model: root.screenState.devices
                delegate: DevicesSectionRow {
                    id: row
                    required property int index
                    required property string deviceId
                    objectName: "deviceRow" + index
                    width: parent ? parent.width : 0
                    removing: deviceId !== "" && deviceId === root.screenState.removingId
                    removalBody: root.screenState.removalBody(index)
                    onRemoveConfirmed: root.screenState.remove(row.index)
                }
            }
        }
    }
}
