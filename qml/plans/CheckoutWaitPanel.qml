import QtQuick
import Tarvolix

// Shown while a purchase waits for its payment in the browser: what to do there, a way to open
// the page again, and a way to stop waiting (also Esc).
Column {
    id: panel
    objectName: "checkoutWait"
    property CheckoutFlow checkout
    // Off where Esc already means something else (the console closes with it).
    property bool escapeStops: true
    readonly property bool shown: panel.checkout !== null && panel.checkout.waiting

    visible: shown
    spacing: 10

    Shortcut {
        sequence: "Esc"
        enabled: panel.shown && panel.escapeStops
        onActivated: panel.checkout.cancel()
    }

    TintedCard {
        width: panel.width
        icon: "open_in_browser"
        title: App.strings.checkoutWaitTitle
        body: App.strings.checkoutWaitBody
    }
    Row {
        id: buttons
        width: panel.width
        spacing: 10
        readonly property real buttonWidth: (width - spacing) / 2
        BrandButton {
            objectName: "reopenButton"
            width: buttons.buttonWidth
            implicitHeight: 44
            kind: "outlined"
            font.pixelSize: 14
            leftPadding: 8
            rightPadding: 8
            text: App.strings.checkoutReopen
            onClicked: panel.checkout.reopen()
        }
        BrandButton {
            objectName: "stopWaitingButton"
            width: buttons.buttonWidth
            implicitHeight: 44
            kind: "outlined"
            font.pixelSize: 14
            text: App.strings.checkoutStopWaiting
            onClicked: panel.checkout.cancel()
        }
    }
}
