pragma ComponentBehavior: Bound

import QtQuick
import Tarvolix

// The plans on sale as tiles, the account's current plan marked; a tile's button buys its plan
// through the checkout page in the browser. The shell scrolls it: its height is its content's.
Item {
    id: root
    objectName: "PlansSection"
    // QML tests hand in a state they feed themselves; the own state then never loads.
    property PlansSectionState screenState: ownState
    PlansSectionState { id: ownState; autoStart: false }
    Component.onCompleted: if (screenState === ownState) ownState.start()

    // The state can go first when both are torn down.
    readonly property bool loading: !screenState || screenState.loading
    readonly property bool unavailable: !loading && screenState.unavailable
    readonly property bool empty: !loading && !unavailable && screenState.tiles.count === 0
    readonly property bool showsNotice: !loading && screenState.showsPaymentNotice

    implicitHeight: column.implicitHeight

    Connections {
        target: root.screenState
        function onMessage(text, style) { ConsoleTheme.showConsoleMessage(text, style === MessageStyle.Error); }
    }

    Column {
        id: column
        width: root.width

        // Above the tiles, where the purchase was started: the wait must be seen at any width.
        CheckoutWaitPanel {
            id: wait
            width: parent.width
            checkout: root.screenState ? root.screenState.checkout : null
            escapeStops: false
        }

        Item {
            visible: wait.visible
            width: 1
            height: 14
        }

        ConsoleCard {
            objectName: "plansLoadingCard"
            visible: root.loading
            width: parent.width
            ConsoleLoading {}
        }

        ConsoleCard {
            objectName: "plansEmptyCard"
            visible: root.empty
            width: parent.width
            title: App.strings.consolePlans
            ConsoleEmpty {
                icon: "workspace_premium"
                title: App.strings.consoleNoPlans
                body: App.strings.consoleNoPlansBody
            }
        }

        ConsoleCard {
            objectName: "plansUnavailableCard"
            visible: root.unavailable
            width: parent.width
            title: App.strings.consolePlans
            ConsoleUnavailable {
                title: App.strings.consolePlansUnavailable
                body: App.strings.consolePlansUnavailableBody
                onRetryRequested: root.screenState.retry()
            }
        }

        ConsoleCard {
            id: plansCard
            objectName: "plansCard"
            visible: !root.loading && !root.empty && !root.unavailable
            width: parent.width
            title: App.strings.consolePlans
            PlansSectionGrid {
                width: parent.width
                model: root.screenState ? root.screenState.tiles : null
                onPurchaseRequested: row => root.screenState.purchase(row)
            }
        }

        Item {
            visible: root.showsNotice
            width: 1
            height: 14
        }

        ConsoleNotice {
            objectName: "paymentNotice"
            visible: root.showsNotice
            text: App.strings.consolePaymentNotice
            tone: ConsoleTheme.warning
            fillOpacity: 0.08
            borderOpacity: 0.25
        }
    }
}
