pragma ComponentBehavior: Bound

import QtQuick
import Tarvolix

// The account's order history, a page of 20 at a time: a table from 720 wide, cards below it,
// and a pager when there is more than one page.
Item {
    id: section
    objectName: "OrdersSection"
    // Tests hand in a state of their own; the own one then never loads.
    property OrdersSectionState screenState: ownState
    OrdersSectionState { id: ownState; autoStart: false }
    Component.onCompleted: if (screenState === ownState) ownState.start()

    readonly property bool wide: width >= 720
    readonly property bool hasRows: !screenState.loading && screenState.orders.count > 0

    implicitHeight: card.implicitHeight

    Connections {
        target: section.screenState
        function onMessage(text, style) { ConsoleTheme.showConsoleMessage(text, style === MessageStyle.Error); }
    }

    ConsoleCard {
        id: card
        width: section.width
        title: App.strings.consoleOrders
        trailing: Text {
            objectName: "orderCount"
            visible: text !== ""
            text: section.screenState.countLabel
            color: ConsoleTheme.muted
            font.pixelSize: 12
        }

        Column {
            width: parent.width

            ConsoleLoading {
                visible: section.screenState.loading
            }
            ConsoleEmpty {
                objectName: "ordersEmpty"
                visible: section.screenState.empty === OrdersSectionState.NoOrders
                icon: "receipt_long"
                title: App.strings.consoleNoOrders
                body: App.strings.consoleNoOrdersBody
            }
            ConsoleUnavailable {
                objectName: "ordersUnavailable"
                visible: section.screenState.empty === OrdersSectionState.Unavailable
                title: App.strings.consoleOrdersUnavailable
                body: section.screenState.unavailableText
                onRetryRequested: section.screenState.retry()
            }
            OrdersTable {
                visible: section.hasRows && section.wide
                orders: section.screenState.orders
            }
            OrdersCardList {
                visible: section.hasRows && !section.wide
                orders: section.screenState.orders
            }
            Item {
                visible: section.screenState.showsPager
                width: parent.width
                height: 16
            }
            OrdersPager {
                visible: section.screenState.showsPager
                width: parent.width
                screenState: section.screenState
            }
        }
    }
}
