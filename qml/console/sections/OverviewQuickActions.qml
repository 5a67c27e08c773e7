pragma ComponentBehavior: Bound
import QtQuick
import Tarvolix

// Links to the devices, orders and account sections: two per row from 560 wide, else stacked.
Flow {
    id: root
    objectName: "overviewQuickActions"
    required property OverviewSectionState screenState
    signal sectionRequested(int section)

    readonly property bool twoPerRow: width >= 560
    readonly property real tileWidth: twoPerRow ? (width - 14) / 2 : width

    spacing: twoPerRow ? 14 : 12
    // Stacked, every tile has its gap below it, the last one too.
    bottomPadding: twoPerRow ? 0 : 12

    OverviewActionTile {
        objectName: "overviewTileDevices"
        width: root.tileWidth
        iconName: "devices"
        title: App.strings.consoleDevices
        subtitle: App.strings.consoleDevicesSubtitle
        onClicked: root.sectionRequested(ConsoleSection.Devices)
    }
    OverviewActionTile {
        objectName: "overviewTileOrders"
        width: root.tileWidth
        iconName: "receipt_long"
        title: App.strings.consoleOrders
        subtitle: App.strings.consoleOrdersSubtitle
        onClicked: root.sectionRequested(ConsoleSection.Orders)
    }
    OverviewActionTile {
        objectName: "overviewTileAccount"
        width: root.tileWidth
        iconName: "person"
        title: App.strings.consoleAccount
        subtitle: App.strings.consoleAccountSubtitle
        onClicked: root.sectionRequested(ConsoleSection.Account)
    }
}
