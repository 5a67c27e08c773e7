pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarvolix

// The server picker: a modal sheet rising from the bottom, 60 % of the window's height.
// Rows show the flag, the localized country, a lock badge on servers this account may not use
// and a check mark on the selected one. While the list loads the sheet says so; an empty list
// shows why, with a retry.
Drawer {
    id: sheet
    objectName: "serverSheet"

    // The catalog's rows; "locked": the backend will refuse this account a profile there.
    property ServerListModel servers: null
    readonly property int count: servers !== null ? servers.count : 0
    property string selectedName
    // Two servers may share a name (two Hong Kong nodes); the id tells the chosen one apart.
    property string selectedId
    property bool loading: false
    property string emptyMessage
    property bool retryEnabled: true
    property bool retrying: false
    signal serverSelected(int index)
    signal retryRequested()

    edge: Qt.BottomEdge
    width: parent ? parent.width : 420
    height: parent ? Math.round(parent.height * 0.6) : 456
    modal: true
    dim: true
    padding: 0

    background: Item {}
    Overlay.modal: Rectangle { color: Qt.rgba(0.03, 0.04, 0.12, 0.6) }

    // The popup's own content item holds the card (no ids inside a deferred contentItem).
    Item {
        anchors.fill: parent
        Rectangle {
            id: card
            width: Math.min(parent.width, 640)
            height: parent.height + radius
            anchors.horizontalCenter: parent.horizontalCenter
            radius: 24
            color: Theme.sheet
            border.color: Qt.rgba(1, 1, 1, 0.08)

            Rectangle {
                // drag handle
                width: 44; height: 5
                radius: 2.5
                anchors.horizontalCenter: parent.horizontalCenter
                y: 10
                color: Qt.rgba(1, 1, 1, 0.28)
            }
            Label {
                id: title
                objectName: "sheetTitle"
                x: 24; y: 30
                text: App.strings.selectServer
                color: Theme.text
                font.pixelSize: 19
                font.bold: true
            }

            ListView {
                id: list
                objectName: "serverList"
                anchors.top: title.bottom
                anchors.topMargin: 14
                anchors.left: parent.left
                anchors.right: parent.right
                height: sheet.height - y
                clip: true
                visible: sheet.count > 0
                model: sheet.servers
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    id: row
                    required property string serverId
                    required property string name
                    required property string flag
                    required property string localizedCountry
                    required property bool locked
                    required property string place
                    required property bool isFull
                    required property int index
                    readonly property bool selected: sheet.selectedId !== ""
                        ? serverId === sheet.selectedId : name === sheet.selectedName
                    objectName: "serverRow" + index
                    width: ListView.view.width
                    height: 64
                    leftPadding: 24
                    rightPadding: 24
                    onClicked: {
                        sheet.serverSelected(index);
                        sheet.close();
                    }
                    background: Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        radius: 14
                        color: row.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                                            : row.down ? Qt.rgba(1, 1, 1, 0.10) : row.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
                    }
                    contentItem: RowContent {
                        flag: row.flag; country: row.localizedCountry; place: row.place
                        selected: row.selected; locked: row.locked; full: row.isFull
                    }
                }
            }

            Column {
                objectName: "loadingState"
                visible: sheet.count === 0 && sheet.loading
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -10
                width: Math.min(parent.width - 64, 380)
                spacing: 16
                Spinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 36
                    height: 36
                    strokeWidth: 3
                    color: Theme.textMuted
                    running: parent.visible
                }
                Label {
                    objectName: "loadingMessage"
                    width: parent.width
                    text: App.strings.catalogLoading
                    color: Theme.textMuted
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            EmptyState {
                objectName: "emptyState"
                visible: sheet.count === 0 && !sheet.loading
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -10
                width: Math.min(parent.width - 64, 380)
                icon: "cloud_off"
                message: sheet.emptyMessage
                messageLabel.objectName: "emptyMessage"
                BrandButton {
                    objectName: "retryButton"
                    kind: "outlined"
                    implicitHeight: 44
                    text: sheet.retrying ? "…" : App.strings.retry
                    enabled: sheet.retryEnabled
                    onClicked: sheet.retryRequested()
                }
            }
        }
    }

    // A row's content as its own type, so that its ids stay out of the deferred contentItem.
    component RowContent: Item {
        id: rowContent
        property string flag
        property string country
        property bool selected
        property bool locked
        property string place
        property bool full
        Label {
            id: flagLabel
            objectName: "rowFlag"
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            text: rowContent.flag
            font.pixelSize: 28
            font.family: Theme.emojiFont
        }
        Column {
            anchors.left: flagLabel.right
            anchors.leftMargin: 10
            anchors.right: fullBadge.visible ? fullBadge.left : badge.visible ? badge.left : check.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Label {
                objectName: "rowCountry"
                width: parent.width
                text: rowContent.country
                color: rowContent.selected ? Theme.text : Theme.textMuted
                font.pixelSize: 16
                font.bold: rowContent.selected
                elide: Text.ElideRight
            }
            // Two servers of one country tell themselves apart by their own names.
            Label {
                objectName: "rowPlace"
                width: parent.width
                visible: text !== ""
                text: rowContent.place
                color: Theme.textFaint
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
        Rectangle {
            id: fullBadge
            objectName: "fullBadge"
            visible: rowContent.full
            anchors.right: badge.visible ? badge.left : check.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: fullLabel.implicitWidth + 16
            height: 24
            radius: 12
            color: Qt.rgba(1, 0.35, 0.42, 0.14)
            border.color: Qt.rgba(1, 0.35, 0.42, 0.5)
            Label {
                id: fullLabel
                anchors.centerIn: parent
                text: App.strings.serverFull
                color: Theme.danger
                font.pixelSize: 12
                font.bold: true
            }
        }
        Rectangle {
            id: badge
            objectName: "lockBadge"
            visible: rowContent.locked
            anchors.right: check.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: badgeRow.implicitWidth + 16
            height: 24
            radius: 12
            color: Qt.rgba(1, 0.72, 0, 0.14)
            border.color: Qt.rgba(1, 0.72, 0, 0.5)
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 4
                Icon { name: "lock"; size: 13; color: Theme.busy; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: App.strings.premiumNodeLocked
                    color: Theme.busy
                    font.pixelSize: 12
                    font.bold: true
                }
            }
        }
        Icon {
            id: check
            objectName: "checkMark"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: rowContent.selected ? 24 : 0
            visible: rowContent.selected
            name: "check_circle"
            size: 22
            color: Theme.free
        }
    }
}
