import QtQuick
import Tarvolix

// Nickname, e-mail address and password, each card saved on its own, under a notice line for
// what should stay in view (a pending address change, a password mismatch). Two columns from
// 760 wide, stacked below; the shell scrolls it as a whole.
Item {
    id: root
    objectName: "AccountSection"
    // QML tests may hand in a state of their own; the own one then reads nothing.
    property AccountSectionState screenState: ownState
    AccountSectionState { id: ownState; autoStart: false }
    Component.onCompleted: if (screenState === ownState) ownState.start()

    readonly property int gap: 14
    readonly property bool twoColumns: width >= 760
    readonly property real columnWidth: twoColumns ? (width - gap) / 2 : width

    implicitHeight: content.implicitHeight

    Connections {
        target: root.screenState
        function onMessage(text, style) { ConsoleTheme.showConsoleMessage(text, style === MessageStyle.Error); }
    }

    Column {
        id: content
        width: root.width
        spacing: root.gap

        ConsoleCard {
            objectName: "accountUnavailable"
            visible: root.screenState.unavailable
            width: parent.width
            ConsoleUnavailable {
                title: App.strings.consoleAccountUnavailable
                body: root.screenState.unavailableText
                onRetryRequested: root.screenState.retry()
            }
        }

        ConsoleNotice {
            objectName: "accountNotice"
            visible: root.screenState.notice !== ""
            text: root.screenState.notice
            tone: ConsoleTheme.accent
            closable: true
            onClosed: root.screenState.closeNotice()
        }

        Item {
            visible: !root.screenState.unavailable
            width: parent.width
            implicitHeight: root.twoColumns
                ? Math.max(emailCard.y + emailCard.height, passwordCard.height)
                : passwordCard.y + passwordCard.height

            AccountSectionCardNickname {
                id: nicknameCard
                screenState: root.screenState
                width: root.columnWidth
            }
            AccountSectionCardEmail {
                id: emailCard
                screenState: root.screenState
                y: nicknameCard.height + root.gap
                width: root.columnWidth
            }
            AccountSectionCardPassword {
                id: passwordCard
                screenState: root.screenState
                x: root.twoColumns ? root.columnWidth + root.gap : 0
                y: root.twoColumns ? 0 : emailCard.y + emailCard.height + root.gap
                width: root.columnWidth
            }
        }
    }
}
