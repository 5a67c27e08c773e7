pragma ComponentBehavior: Bound
import QtQuick
import Tarvolix

// The console's first section: the membership card, then links to the other sections.
Item {
    id: root
    objectName: "OverviewSection"

    // The shell switches to the section asked for (a ConsoleSection value).
    signal sectionRequested(int section)

    property OverviewSectionState screenState: ownState
    OverviewSectionState { id: ownState; autoStart: false }
    Component.onCompleted: if (screenState === ownState) ownState.start()

    Connections {
        target: root.screenState
        function onMessage(text: string, style: int) { ConsoleTheme.showConsoleMessage(text, style === MessageStyle.Error); }
    }

    implicitHeight: root.screenState.loading ? loadingCard.implicitHeight : content.implicitHeight

    ConsoleCard {
        id: loadingCard
        objectName: "overviewLoading"
        visible: root.screenState.loading
        width: root.width
        ConsoleLoading { height: 240; implicitHeight: 240 }
    }

    Column {
        id: content
        visible: !root.screenState.loading
        width: root.width
        spacing: 18

        // The links to the other sections stay: they need nothing that failed to load.
        ConsoleCard {
            objectName: "overviewUnavailable"
            visible: root.screenState.unavailable
            width: content.width
            ConsoleUnavailable {
                title: App.strings.consoleOverviewUnavailable
                body: root.screenState.unavailableText
                onRetryRequested: root.screenState.retry()
            }
        }
        OverviewStatusCard {
            visible: !root.screenState.unavailable
            width: content.width
            screenState: root.screenState
            onSectionRequested: section => root.sectionRequested(section)
        }
        OverviewQuickActions {
            width: content.width
            screenState: root.screenState
            onSectionRequested: section => root.sectionRequested(section)
        }
    }
}
