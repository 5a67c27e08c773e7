pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarvolix

// The plans on sale with the user's current subscription; a card's button buys its plan
// through the checkout page in the browser.
Item {
    id: screen
    objectName: "SubscribeScreen"
    // The screen's state. QML tests hand in one they feed themselves; the own state then never
    // starts its flows.
    property SubscribeScreenState screenState: ownState
    SubscribeScreenState { id: ownState; autoStart: false }
    Component.onCompleted: if (screenState === ownState) ownState.start()

    Connections {
        target: screen.screenState
        function onMessage(text, style) { Nav.showMessage(text, style); }
    }

    // Loading placeholders share one sweep, every 1.5 s.
    property real shimmer
    NumberAnimation on shimmer {
        from: 0; to: 1
        duration: 1500
        loops: Animation.Infinite
        running: screen.visible && (screen.screenState.plansLoading || screen.screenState.subscriptionLoading)
    }

    Backdrop { anchors.fill: parent }

    ScreenHeader {
        id: header
        title: "Choose Your Plan"
        subtitle: "Upgrade for premium access"
        // While a payment is awaited, Esc stops the wait instead (the wait panel).
        active: screen.StackView.status === StackView.Active && !screen.screenState.checkout.waiting
    }

    Flickable {
        id: flick
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(flick.width - 40, 1040)
            x: (flick.width - width) / 2
            spacing: 18
            topPadding: 6

            SubscriptionBanner {
                width: Math.min(parent.width, 640)
                anchors.horizontalCenter: parent.horizontalCenter
                loading: screen.screenState.subscriptionLoading
                active: screen.screenState.hasSubscription
                activeLine: screen.screenState.activeLine
                expiryLine: screen.screenState.expiryLine
                shimmer: screen.shimmer
                onCancelRequested: cancelDialog.open()
            }

            CheckoutWaitPanel {
                width: Math.min(parent.width, 640)
                anchors.horizontalCenter: parent.horizontalCenter
                checkout: screen.screenState.checkout
            }

            // plans
            Flow {
                id: plans
                objectName: "planArea"
                // As many columns as fit, spread so that the last row is not left with one card.
                readonly property int fit: Math.max(1, Math.floor((width + spacing) / (232 + spacing)))
                readonly property int count: Math.max(1, screen.screenState.cards.count)
                readonly property int columns: Math.min(fit, Math.ceil(count / Math.ceil(count / fit)))
                readonly property real cardWidth: (width - (columns - 1) * spacing) / columns
                width: parent.width
                spacing: 18
                visible: !screen.screenState.plansLoading && screen.screenState.cards.count > 0

                // Cards of a row share the tallest card's height.
                readonly property real tallest: {
                    let h = 0;
                    for (let i = 0; i < cardRepeater.count; ++i) {
                        const item = cardRepeater.itemAt(i);
                        if (item)
                            h = Math.max(h, item.implicitHeight);
                    }
                    return h;
                }

                Repeater {
                    id: cardRepeater
                    model: screen.screenState.cards
                    PlanCard {
                        required property int index
                        required plan
                        required recommended
                        required current
                        objectName: "planCard" + index
                        width: plans.cardWidth
                        height: plans.columns > 1 ? plans.tallest : implicitHeight
                        busy: screen.screenState.busyPlanId !== "" && screen.screenState.busyPlanId === plan.id
                        onTapped: screen.screenState.purchase(index)
                    }
                }
            }

            Flow {
                objectName: "planShimmer"
                visible: screen.screenState.plansLoading
                width: parent.width
                spacing: 18
                Repeater {
                    model: 3
                    ShimmerBox {
                        width: plans.cardWidth
                        height: 190
                        phase: screen.shimmer
                    }
                }
            }

            EmptyState {
                objectName: "plansEmpty"
                visible: !screen.screenState.plansLoading && screen.screenState.cards.count === 0
                width: parent.width
                topPadding: 48
                spacing: 12
                icon: "wifi_off"
                message: screen.screenState.plansFailed ? App.strings.registerPlansFailed : App.strings.subscribeNoPlans
                messageSize: 16
                Button {
                    objectName: "retryButton"
                    flat: true
                    contentItem: Row {
                        spacing: 6
                        Icon { name: "refresh"; size: 20; color: Theme.text; anchors.verticalCenter: parent.verticalCenter }
                        Label { text: App.strings.commonRetry; color: Theme.text; font.pixelSize: 15; anchors.verticalCenter: parent.verticalCenter }
                    }
                    onClicked: screen.screenState.retry()
                }
            }
        }
    }

    ConfirmDialog {
        id: cancelDialog
        objectName: "cancelDialog"
        title: App.strings.cancelTitle
        body: App.strings.cancelBody.replace("{contact}", App.strings.cancelSupportTeam)  // first only
        bodyObjectName: "cancelText"
    }
}
