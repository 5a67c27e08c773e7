pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvolix

// One registered device: platform icon, name with its active mark, the meta line, and a
// delete button that asks first (a spinner in its place while the device is being removed).
Rectangle {
    id: row
    required property string name
    required property string iconName
    required property string meta
    required property string metaWhere
    required property string metaSeen
    required property bool active
    property bool removing: false
    property string removalBody
    signal removeConfirmed()

    implicitHeight: layout.implicitHeight + 24
    radius: 12
    color: ConsoleTheme.inset
    border.width: 1
    border.color: ConsoleTheme.faintOutline

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 8
        spacing: 0

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 10
            color: ConsoleTheme.alpha(ConsoleTheme.accent, 0.14)
            Icon {
                objectName: "platformIcon"
                anchors.centerIn: parent
                name: row.iconName
                size: 22
                color: ConsoleTheme.accent
            }
        }

        Column {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            spacing: 4

            Item {
                width: parent.width
                implicitHeight: Math.max(nameText.implicitHeight, activePill.visible ? activePill.implicitHeight : 0)
                height: implicitHeight
                Text {
                    id: nameText
                    objectName: "deviceName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - (activePill.visible ? activePill.width + 8 : 0))
                    text: row.name
                    color: "#FFFFFF"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                ConsolePill {
                    id: activePill
                    objectName: "activePill"
                    visible: row.active
                    anchors.verticalCenter: parent.verticalCenter
                    x: nameText.width + 8
                    label: App.strings.consoleDeviceActive
                    tone: ConsoleTheme.success
                }
            }
            // One line where it fits; on a narrow row the last-seen time gets a line of its own
            // rather than being cut off.
            Text {
                id: metaText
                objectName: "deviceMeta"
                readonly property bool fits: implicitWidth <= parent.width
                visible: text !== "" && (fits || row.metaWhere === "" || row.metaSeen === "")
                width: parent.width
                text: row.meta
                color: ConsoleTheme.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "deviceMetaWhere"
                visible: !metaText.visible && text !== ""
                width: parent.width
                text: row.metaWhere
                color: ConsoleTheme.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "deviceMetaSeen"
                visible: !metaText.visible && text !== ""
                width: parent.width
                text: row.metaSeen
                color: ConsoleTheme.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Item {
            Layout.leftMargin: 10
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Spinner {
                objectName: "removingSpinner"
                visible: row.removing
                anchors.centerIn: parent
                width: 18
                height: 18
                color: ConsoleTheme.muted
            }
            IconButton {
                id: deleteButton
                objectName: "removeButton"
                visible: !row.removing
                anchors.fill: parent
                iconName: "delete_outline"
                iconSize: 20
                color: ConsoleTheme.soft
                Accessible.name: App.strings.consoleRemoveDevice
                ToolTip.visible: hovered
                ToolTip.text: App.strings.consoleRemoveDevice
                onClicked: dialog.open()
                ConsoleFocusRing { radius: width / 2 + 3 }
            }
        }
    }

    ConfirmDialog {
        id: dialog
        objectName: "removeDialog"
        title: App.strings.consoleRemoveDevice
        body: row.removalBody
        bodyObjectName: "removeDialogBody"
        cancelText: App.strings.consoleCancel
        confirmText: App.strings.consoleRemove
        danger: true
        backgroundColor: ConsoleTheme.overlay
        dangerColor: ConsoleTheme.danger
        onConfirmed: row.removeConfirmed()
    }
}
