import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvolix

// Registration: details, then a plan (or the confirm-your-e-mail view), then into the app.
Item {
    id: screen
    objectName: "RegisterScreen"
    readonly property alias screenState: reg

    RegisterScreenState {
        id: reg
        name: nameField.text
        email: emailField.text
        password: passwordField.text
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
            active: screen.StackView.status === StackView.Active && !reg.confirmation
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

                // ---- details page ----
                FormPage {
                    id: details
                    objectName: "detailsPage"
                    width: viewport.width
                    height: viewport.height
                    topInset: 16
                    enabled: reg.step === 0

                    LogoTile {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: 80
                        glow: true
                    }
                    Item { width: 1; height: 26 }
                    Label {
                        width: parent.width
                        text: App.strings.signUpTitle
                        color: Theme.text
                        font.pixelSize: 30
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Item { width: 1; height: 10 }
                    Label {
                        width: parent.width
                        text: App.strings.signUpSubtitle
                        color: Theme.textMuted
                        font.pixelSize: 15
                        lineHeight: 1.25
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    Item { width: 1; height: 30 }
                    InputField {
                        id: nameField
                        objectName: "nameField"
                        width: parent.width
                        leadingIcon: "person"
                        placeholderText: App.strings.nameHint
                        onAccepted: emailField.forceActiveFocus()
                    }
                    Item { width: 1; height: 16 }
                    InputField {
                        id: emailField
                        objectName: "emailField"
                        width: parent.width
                        leadingIcon: "mail"
                        placeholderText: App.strings.emailHint
                        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        onAccepted: passwordField.forceActiveFocus()
                    }
                    Item { width: 1; height: 16 }
                    PasswordField {
                        id: passwordField
                        objectName: "passwordField"
                        width: parent.width
                        placeholderText: App.strings.passwordHint
                        onAccepted: reg.submitDetails()
                    }
                    Item { width: 1; height: 28 }
                    BrandButton {
                        objectName: "continueButton"
                        width: parent.width
                        text: App.strings.commonContinue
                        busy: reg.registering
                        onClicked: reg.submitDetails()
                    }
                }

                // ---- plans page ----
                Item {
                    id: plansPage
                    objectName: "plansPage"
                    width: viewport.width
                    height: viewport.height
                    enabled: reg.step === 1

                    readonly property int columns: width >= 960 ? 2 : 1
                    // runs while the placeholders show
                    property real shimmer: 0
                    NumberAnimation on shimmer {
                        from: 0; to: 1
                        duration: 1500
                        loops: Animation.Infinite
                        running: reg.plansLoading && screen.visible
                    }

                    FormPage {
                        id: planList
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: bottomBar.top
                        maxContentWidth: plansPage.columns === 2 ? 880 : 560
                        topInset: 12
                        bottomInset: 12

                        Label {
                            width: parent.width
                            text: "Choose Your Plan"
                            color: Theme.text
                            font.pixelSize: 24
                            font.bold: true
                            horizontalAlignment: Text.AlignHCenter
                        }
                        Item { width: 1; height: 8 }
                        Label {
                            width: parent.width
                            text: "Select a plan to get started. You can change it anytime."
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
                            visible: reg.plansLoading
                            Repeater {
                                model: 3
                                ShimmerBox {
                                    width: shimmers.width
                                    height: 130
                                    phase: plansPage.shimmer
                                }
                            }
                        }

                        Grid {
                            id: tileColumn
                            objectName: "planTiles"
                            width: parent.width
                            columns: plansPage.columns
                            rowSpacing: 16
                            columnSpacing: 16
                            topPadding: 10
                            visible: !reg.plansLoading && reg.tiles.length > 0
                            Repeater {
                                model: reg.plansLoading ? [] : reg.tiles
                                PlanTile {
                                    required property var modelData
                                    required property int index
                                    width: (tileColumn.width - (tileColumn.columns - 1) * tileColumn.columnSpacing) / tileColumn.columns
                                    tile: modelData
                                    selected: reg.hasSelection && reg.selectedPlanId === modelData.id
                                    recommended: index === reg.recommendedIndex
                                    onClicked: reg.selectPlan(modelData.id)
                                }
                            }
                        }

                        Column {
                            objectName: "noPlans"
                            width: parent.width
                            spacing: 12
                            topPadding: 24
                            visible: !reg.plansLoading && reg.tiles.length === 0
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
                                onClicked: reg.fetchPlans()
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
                            BrandButton {
                                objectName: "finishButton"
                                width: parent.width
                                text: App.strings.registerGetStarted
                                busy: reg.finishing
                                onClicked: reg.finish()
                            }
                            TextLink {
                                objectName: "skipLink"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: "Skip — use Free plan for now"
                                boldAction: false
                                pixelSize: 14
                                restingOpacity: reg.finishing ? 0.35 : 0.7
                                enabled: !reg.finishing
                                onClicked: reg.skip()
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- confirm your e-mail ------------------------------------------------------------
    FormPage {
        id: confirmView
        objectName: "confirmView"
        anchors.fill: parent
        visible: reg.confirmation
        topInset: 40

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96; height: 96; radius: 48
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
            border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
            border.width: 1.5
            Icon { anchors.centerIn: parent; name: "mark_email_unread"; size: 46 }
        }
        Item { width: 1; height: 28 }
        Label {
            width: parent.width
            text: App.strings.confirmEmailTitle
            color: Theme.text
            font.pixelSize: 24
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 14 }
        Label {
            objectName: "sentTo"
            width: parent.width
            text: App.strings.confirmEmailSentTo + "<br>" + "<b><font color='#B9A8FF'>" + _html(reg.confirmationAddress) + "</font></b>"
            textFormat: Text.StyledText
            color: Theme.textMuted
            font.pixelSize: 15
            lineHeight: 1.3
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            function _html(s) { return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;"); }
        }
        Item { width: 1; height: 16 }
        Label {
            width: parent.width
            text: App.strings.confirmEmailHint
            color: Theme.textMuted
            font.pixelSize: 14
            lineHeight: 1.3
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 30 }
        BrandButton {
            objectName: "resendButton"
            width: parent.width
            kind: "outlined"
            text: reg.resending ? "…" : App.strings.confirmEmailResend
            enabled: !reg.resending
            onClicked: reg.resend()
        }
        Item { width: 1; height: 14 }
        BrandButton {
            objectName: "goLoginButton"
            width: parent.width
            text: App.strings.confirmEmailGoLogin
            onClicked: reg.goToSignIn()
        }
    }

    LanguageToggle {
        visible: reg.confirmation
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 20
        anchors.rightMargin: 24
    }
}
