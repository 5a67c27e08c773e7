import QtQuick
import Tarvolix

// Previous, "Page 1 of 2", next; at the end of its row.
Item {
    id: pager
    objectName: "ordersPager"
    property OrdersSectionState screenState

    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.right: parent.right
        spacing: 8

        OrdersPagerButton {
            objectName: "previousPage"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "chevron_left"
            label: App.strings.consolePreviousPage
            enabled: pager.screenState.previousEnabled
            onClicked: pager.screenState.goToPage(pager.screenState.page - 1)
        }
        Text {
            objectName: "pageLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: pager.screenState.pageLabel
            color: ConsoleTheme.soft
            font.pixelSize: 13
        }
        OrdersPagerButton {
            objectName: "nextPage"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "chevron_right"
            label: App.strings.consoleNextPage
            enabled: pager.screenState.nextEnabled
            onClicked: pager.screenState.goToPage(pager.screenState.page + 1)
        }
    }
}
