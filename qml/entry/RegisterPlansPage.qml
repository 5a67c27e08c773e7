pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Tarvolix

// Registration's second page: the plans to choose from (placeholders while they load, a retry
// when they could not be read), and at the foot the button into the app and the skip link.
Item {
    id: page
    objectName: "plansPage"
    required property RegisterScreenState screenState

    readonly property int columns: width >= 960 ? 2 : 1
    // runs while the placeholders show
    property real shimmer
    NumberAnimation on shimmer {
        from: 0; to: 1
        duration: 1500
        loops: Animation.Infinite
        running: page.screenState.plansLoading && page.visible
    }

    FormPage {
        id: planList
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bottomBar.top
        maxContentWidth: page.columns === 2 ? 880 : 560
        topInset: 12
        bottomInset: 12

        Label {
            width: parent.width
            text: App.strings.registerPlansTitle
            color: Theme.text
            font.pixelSize: 24
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 8 }
        Label {
            width: parent.width
            text: App.strings.registerPlansSubtitle
            color: Theme.textMuted
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 16 }

        Column {
            id: shimmers
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 560)
            spacing: 14
            visible: page.screenState.plansLoading
            Repeater {
                model: 3
                ShimmerBox {
                    width: shimmers.width
                    height: 130
                    phase: page.shimmer
                }
            }
        }

        Grid {
            id: tileColumn
            objectName: "planTiles"
            width: parent.width
            columns: page.columns
            rowSpacing: 16
            columnSpacing: 16
            topPadding: 10
            visible: !page.screenState.plansLoading && page.screenState.tiles.count > 0
            Repeater {
                model: page.screenState.plansLoading ? null : page.screenState.tiles
                PlanTile {
                    required plan
                    required recommended
                    width: (tileColumn.width - (tileColumn.columns - 1) * tileColumn.columnSpacing) / tileColumn.columns
                    selected: page.screenState.hasSelection && page.screenState.selectedPlanId === plan.id
                    onClicked: page.screenState.selectPlan(plan.id)
                }
            }
        }

        Column {
            objectName: "noPlans"
            width: parent.width
            spacing: 12
            topPadding: 24
            visible: !page.screenState.plansLoading && page.screenState.tiles.count === 0
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "wifi_off"
                size: 48
                color: Theme.textMuted
            }
            Label {
                width: parent.width
                text: App.strings.registerPlansFailed
                color: Theme.textMuted
                font.pixelSize: 15
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "retryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: App.strings.commonRetry
                icon.source: ""
                contentItem: Row {
                    spacing: 6
                    Icon { anchors.verticalCenter: parent.verticalCenter; name: "refresh"; size: 20; color: Theme.accentBright }
                    Label { anchors.verticalCenter: parent.verticalCenter; text: App.strings.commonRetry; color: Theme.text; font.pixelSize: 15; font.bold: true }
                }
                onClicked: page.screenState.fetchPlans()
            }
        }
    }

    Rectangle {
        id: bottomBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: barColumn.implicitHeight + 14 + 12
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0) }
            GradientStop { position: 0.12; color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0.92) }
            GradientStop { position: 1; color: Theme.background }
        }
        Column {
            id: barColumn
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 48, 560)
            spacing: 4
            CheckoutWaitPanel {
                width: parent.width
                checkout: page.screenState.checkout
            }
            Item { width: 1; height: 6; visible: page.screenState.checkout.waiting }
            BrandButton {
                objectName: "finishButton"
                width: parent.width
                text: App.strings.registerGetStarted
                busy: page.screenState.finishing
                onClicked: page.screenState.finish()
            }
            TextLink {
                objectName: "skipLink"
                anchors.horizontalCenter: parent.horizontalCenter
                text: App.strings.registerSkip
                boldAction: false
                pixelSize: 14
                restingOpacity: page.screenState.finishing ? 0.35 : 0.7
                enabled: !page.screenState.finishing
                onClicked: page.screenState.skip()
            }
        }
    }
}
