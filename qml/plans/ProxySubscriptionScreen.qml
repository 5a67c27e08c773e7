import QtQuick
import QtQuick.Controls
import Tarvolix

// The user's subscription link for proxy clients on devices that cannot run this app, with
// how to import it. Read once per opening.
Item {
    id: screen
    objectName: "ProxySubscriptionScreen"
    // The screen's state. QML tests hand in one they feed themselves; the own state then never
    // starts its flows.
    property ProxySubscriptionScreenState screenState: ownState
    ProxySubscriptionScreenState { id: ownState; autoStart: false }
    Component.onCompleted: if (screenState === ownState) ownState.start()

    readonly property color amber: Theme.warning
    readonly property color red: Theme.danger

    Connections {
        target: screen.screenState
        function onMessage(text, style) { Nav.showMessage(text, style); }
    }

    // A box tinted with its colour: faint fill, stronger border, title in the colour.
    component Note: TintedCard {
        property color tint
        width: parent ? parent.width : 0
        accent: tint
        borderStrength: 0.55
        padding: 14
        titleSize: 15
        bodySize: 14
        bodyLineHeight: 1.25
        textSpacing: 6
        titleLabel.objectName: "noteTitle"
    }
    component Box: Rectangle {
        default property alias content: boxColumn.data
        width: parent ? parent.width : 0
        implicitHeight: boxColumn.implicitHeight + 32
        radius: 18
        color: Theme.card
        border.color: Qt.rgba(1, 1, 1, 0.09)
        Column {
            id: boxColumn
            x: 18; y: 16
            width: parent.width - 36
            spacing: 10
        }
    }

    Backdrop { anchors.fill: parent }

    ScreenHeader {
        id: titleBar
        title: App.strings.proxyTitle
        active: screen.StackView.status === StackView.Active
    }

    Spinner {
        objectName: "loadingRing"
        anchors.centerIn: parent
        width: 36; height: 36
        visible: screen.screenState.loading
        color: Theme.accentBright
        strokeWidth: 3
    }

    Flickable {
        id: flick
        objectName: "proxyContent"
        visible: !screen.screenState.loading
        anchors.top: titleBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: Math.min(flick.width - 40, 640)
            x: (flick.width - width) / 2
            spacing: 16

            Box {
                objectName: "intro"
                Label { width: parent.width; text: App.strings.proxyIntroTitle; color: Theme.text; font.pixelSize: 16; font.bold: true }
                Label { width: parent.width; text: App.strings.proxyIntroBody; color: Theme.textMuted; font.pixelSize: 14; lineHeight: 1.25; wrapMode: Text.Wrap }
            }

            Note {
                objectName: "unavailableNote"
                visible: screen.screenState.view === ProxySubscriptionScreenState.Unavailable
                tint: screen.amber
                title: App.strings.proxyUnavailable
                body: App.strings.proxyUnavailableBody
            }
            Note {
                objectName: "expiredNote"
                visible: screen.screenState.view === ProxySubscriptionScreenState.Expired
                tint: screen.red
                title: App.strings.proxyExpired
                body: App.strings.proxyExpiredBody
            }
            Note {
                objectName: "disabledNote"
                visible: screen.screenState.view === ProxySubscriptionScreenState.Disabled
                tint: screen.red
                title: App.strings.proxyDisabled
                body: App.strings.proxyDisabledBody
            }

            ProxyLinkBox {
                visible: screen.screenState.view === ProxySubscriptionScreenState.Available
                width: parent.width
                url: screen.screenState.url
                untilDate: screen.screenState.untilDate
                onCopyRequested: screen.screenState.copy()
            }
            Note {
                objectName: "secretNote"
                visible: screen.screenState.view === ProxySubscriptionScreenState.Available
                tint: screen.amber
                title: App.strings.proxySecretTitle
                body: App.strings.proxySecretBody
            }

            Box {
                objectName: "steps"
                Label { width: parent.width; text: App.strings.proxyHowTitle; color: Theme.text; font.pixelSize: 16; font.bold: true }
                ProxyStep { width: parent.width; number: "1"; text: App.strings.proxyStep1 }
                ProxyStep { width: parent.width; number: "2"; text: App.strings.proxyStep2 }
                ProxyStep { width: parent.width; number: "3"; text: App.strings.proxyStep3 }
                Label { width: parent.width; text: App.strings.proxyAutoUpdate; color: Theme.textFaint; font.pixelSize: 13; wrapMode: Text.Wrap }
            }
        }
    }
}
