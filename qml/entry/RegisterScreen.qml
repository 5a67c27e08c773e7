import QtQuick
import QtQuick.Controls
import Tarvolix

// Registration: details, then a plan (or the confirm-your-e-mail view), then into the app.
Item {
    id: screen
    objectName: "RegisterScreen"
    readonly property RegisterScreenState screenState: reg

    RegisterScreenState {
        id: reg
        name: details.name
        email: details.email
        password: details.password
        onMessage: (text, style) => Nav.showMessage(text, style)
        onGoToApp: Nav.replaceAll(Nav.connectScreen)
        onCloseRequested: Nav.pop()
    }

    Backdrop { anchors.fill: parent }

    // ---- header and the two pages -------------------------------------------------------
    Item {
        id: steps
        anchors.fill: parent
        visible: !reg.confirmation

        ScreenHeader {
            id: header
            z: 1
            popOnBack: false
            // While a payment is awaited, Esc stops the wait instead (the wait panel).
            active: screen.StackView.status === StackView.Active && !reg.confirmation && !reg.checkout.waiting
            serviceNotice: true
            onBackRequested: reg.back()
            LanguageToggle { id: toggle; objectName: "languageToggle" }
        }
        Rectangle {
            // a dark track keeps the steps readable over the bright backdrop; centred between
            // the back arrow and the language pill
            readonly property real side: Math.max(16 + 40 + 14, 24 + toggle.width + 14)
            z: 1
            width: Math.min(640, header.width - 2 * side)
            x: (header.width - width) / 2
            y: 36 - height / 2
            height: 16
            radius: 8
            color: Qt.rgba(Theme.tile.r, Theme.tile.g, Theme.tile.b, 0.9)
            border.color: Qt.rgba(1, 1, 1, 0.08)
            StepProgressBar {
                objectName: "stepProgress"
                anchors.fill: parent
                anchors.margins: 6
                current: reg.step
                count: 2
            }
        }

        Item {
            id: viewport
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true

            property real page: reg.step
            Behavior on page { NumberAnimation { duration: 400; easing.type: Easing.InOutQuad } }

            Row {
                x: -viewport.page * viewport.width
                height: viewport.height

                RegisterDetailsPage {
                    id: details
                    width: viewport.width
                    height: viewport.height
                    enabled: reg.step === 0
                    screenState: reg
                }
                RegisterPlansPage {
                    width: viewport.width
                    height: viewport.height
                    enabled: reg.step === 1
                    screenState: reg
                }
            }
        }
    }

    RegisterConfirmView {
        anchors.fill: parent
        visible: reg.confirmation
        screenState: reg
    }

    LanguageToggle {
        visible: reg.confirmation
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 20
        anchors.rightMargin: 24
    }
}
