import QtQuick
import QtQuick.Controls
import Tarvolix

// The language pill: shows the current language ("中" or "EN") and switches to the other one.
AbstractButton {
    id: control
    readonly property bool isChinese: App.isChinese

    padding: 0
    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 14
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: isChinese ? "中" : "EN"

    onClicked: App.setLocale(isChinese ? "en" : "zh")

    Behavior on implicitWidth { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

    background: Rectangle {
        radius: 20
        color: control.down ? Qt.lighter(Theme.tile, 1.35) : control.hovered ? Qt.lighter(Theme.tile, 1.18) : Theme.tile
        border.width: control.visualFocus ? 2 : 1
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, control.hovered ? 0.85 : 0.5)
        Behavior on color { ColorAnimation { duration: 250 } }
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Label {
                id: label
                objectName: "toggleLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: control.isChinese ? "中" : "EN"
                color: Theme.text
                font.pixelSize: 13
                font.bold: true
                font.letterSpacing: 0.5
                Behavior on text {
                    SequentialAnimation {
                        NumberAnimation { target: label; property: "opacity"; to: 0; duration: 100 }
                        PropertyAction {}
                        NumberAnimation { target: label; property: "opacity"; to: 1; duration: 150 }
                    }
                }
            }
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "language"
                size: 16
                color: Theme.textMuted
            }
        }
    }
}
