import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarvolix

// One plan on the registration's plans page: a selection mark, the plan with its device and
// period chips, and the price with its period.
AbstractButton {
    id: control
    property plan plan
    property bool selected: false
    property bool recommended: false

    // The plan's texts are made in the language of the moment: taking the locale as an argument
    // reads them again when it changes.
    function inLanguage(locale: string, text: string): string { return text; }

    // A small rounded chip: an icon and a short text.
    component Chip: Rectangle {
        id: chip
        property string icon
        property string text
        property bool selected
        height: 22
        width: chipRow.implicitWidth + 16
        radius: 11
        color: Qt.rgba(1, 1, 1, chip.selected ? 0.16 : 0.08)
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: chip.icon
                size: 13
                color: Theme.textMuted
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                color: Theme.text
                font.pixelSize: 12
            }
        }
    }

    implicitHeight: Math.max(92, implicitContentHeight + topPadding + bottomPadding)
    topPadding: 14
    bottomPadding: 14
    leftPadding: 18
    rightPadding: 20
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: plan.name + " " + plan.tilePrice
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    Accessible.checkable: true
    Accessible.checked: selected

    background: Item {
        TileGlow {
            anchors.fill: parent
            kind: "plan"
            opacity: control.selected ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusCard
            color: Qt.rgba(Theme.tile.r, Theme.tile.g, Theme.tile.b, 0.92)
        }
        Rectangle {
            // the brand gradient of the selected tile
            anchors.fill: parent
            radius: Theme.radiusCard
            opacity: control.selected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.accent }
                GradientStop { position: 1; color: "#3A2AB8" }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.radiusCard
            color: control.hovered && !control.selected ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
            objectName: "tileBorder"
            // Keyboard focus wins over every other mark, so it shows on the selected tile too.
            border.width: control.visualFocus ? 3 : control.selected ? 2 : control.recommended ? 1.5 : 1
            border.color: control.visualFocus ? "#FFFFFF"
                        : control.selected ? Qt.rgba(1, 1, 1, 0.6)
                        : control.recommended ? Qt.rgba(Theme.accentBright.r, Theme.accentBright.g, Theme.accentBright.b, 0.85)
                        : Qt.rgba(1, 1, 1, 0.1)
            Behavior on border.color { ColorAnimation { duration: 200 } }
        }
    }

    contentItem: RowLayout {
        spacing: 14

        Rectangle {
            objectName: "selectionMark"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 24
            implicitHeight: 24
            radius: 12
            color: control.selected ? Theme.free : "transparent"
            border.width: control.selected ? 0 : 2
            border.color: Qt.rgba(1, 1, 1, 0.4)
            Behavior on color { ColorAnimation { duration: 200 } }
            Icon {
                anchors.centerIn: parent
                name: "check"
                size: 17
                color: Theme.background
                opacity: control.selected ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Label {
                    objectName: "symbol"
                    text: control.plan.symbol
                    font.family: Theme.emojiFont
                    font.pixelSize: 18
                }
                Label {
                    objectName: "name"
                    Layout.fillWidth: true
                    text: control.plan.name
                    color: Theme.text
                    font.pixelSize: 17
                    font.bold: true
                    elide: Text.ElideRight
                }
            }
            Label {
                objectName: "description"
                Layout.fillWidth: true
                visible: text !== ""
                text: control.plan.description
                color: control.selected ? Qt.rgba(1, 1, 1, 0.82) : Theme.textMuted
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Row {
                Layout.topMargin: 6
                spacing: 8
                Chip { objectName: "deviceChip"; icon: "devices"; text: control.inLanguage(App.locale, control.plan.tileDevices); selected: control.selected }
                Chip { objectName: "periodChip"; icon: "event"; text: control.inLanguage(App.locale, control.plan.tileDays); selected: control.selected }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
            spacing: 0
            Label {
                objectName: "price"
                Layout.alignment: Qt.AlignRight
                text: control.inLanguage(App.locale, control.plan.tilePrice)
                color: control.plan.isFree ? Theme.free : Theme.text
                font.pixelSize: 22
                font.bold: true
            }
            Label {
                objectName: "periodLabel"
                Layout.alignment: Qt.AlignRight
                visible: !control.plan.isFree
                text: control.inLanguage(App.locale, control.plan.tilePeriod)
                color: control.selected ? Qt.rgba(1, 1, 1, 0.82) : Theme.textMuted
                font.pixelSize: 12
            }
        }
    }

    Rectangle {
        objectName: "bestBadge"
        visible: control.recommended
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: -9
        anchors.rightMargin: 16
        width: badge.implicitWidth + 16
        height: 20
        radius: 10
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#FFB800" }
            GradientStop { position: 1; color: "#FF8A00" }
        }
        Label {
            id: badge
            anchors.centerIn: parent
            text: App.strings.registerBest
            color: "#2A1A00"
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 1
        }
    }
}
