pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Tarvolix

// One plan on sale: symbol, name, price and period, its features and a purchase button.
// The current plan is green, the recommended one wears the brand gradient and a badge.
Item {
    id: root
    // A free plan is nothing to check out: its button is shown disabled.
    property plan plan
    property bool recommended: false
    property bool current: false
    property bool busy: false
    signal tapped()

    readonly property bool _highlight: recommended && !current
    readonly property color _tickColor: current ? Theme.success : _highlight ? Theme.text : Theme.free
    implicitHeight: body.implicitHeight + 16 + button.height + 40

    // The recommended card's glow: soft rings of the accent around it.
    component Ring: Rectangle {
        property real spread
        property real alpha
        x: -spread
        y: -spread
        color: "transparent"
        border.width: spread > 3 ? 6 : 3
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, alpha)
    }
    Ring { visible: root._highlight; spread: 14; alpha: 0.10; width: root.width + 28; height: root.height + 28; radius: frame.radius + 14 }
    Ring { visible: root._highlight; spread: 8; alpha: 0.16; width: root.width + 16; height: root.height + 16; radius: frame.radius + 8 }
    Ring { visible: root._highlight; spread: 3; alpha: 0.24; width: root.width + 6; height: root.height + 6; radius: frame.radius + 3 }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 22
        color: root.current ? Qt.tint(Theme.surface, Qt.rgba(0, 0.898, 0.627, 0.14)) : Theme.surface
        border.width: root._highlight ? 2 : 1
        border.color: root.current ? Qt.rgba(0, 0.898, 0.627, 0.6)
                    : root._highlight ? Qt.rgba(1, 1, 1, 0.45) : Qt.rgba(1, 1, 1, 0.08)
        gradient: root._highlight ? brand : null
        Gradient {
            id: brand
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Theme.accent }
            GradientStop { position: 1; color: "#3A2AB8" }
        }
    }

    Rectangle {
        objectName: "recommendedBadge"
        visible: root._highlight
        // straddles the top edge, so the name keeps the card's whole width
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: -height / 2
        anchors.rightMargin: 20
        z: 1
        width: badgeText.implicitWidth + 18
        height: 24
        radius: 12
        color: "#FFFFFF"
        Label {
            id: badgeText
            anchors.centerIn: parent
            text: "RECOMMENDED"
            color: Theme.accent
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 0.8
        }
    }

    Column {
        id: body
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 14

        Row {
            spacing: 14
            width: parent.width
            Label {
                id: symbol
                text: root.plan.symbol
                font.pixelSize: 38
                font.family: Theme.emojiFont
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - symbol.width - 14
                spacing: 2
                Label {
                    objectName: "planName"
                    width: parent.width
                    text: root.plan.name
                    color: Theme.text
                    font.pixelSize: 19
                    font.bold: true
                    elide: Text.ElideRight
                }
                Row {
                    spacing: 6
                    Label {
                        objectName: "planPrice"
                        text: root.plan.priceText
                        color: root.plan.isFree ? Theme.free : Theme.text
                        font.pixelSize: 24
                        font.bold: true
                    }
                    Label {
                        objectName: "planPeriod"
                        visible: text !== ""
                        anchors.baseline: parent.children[0].baseline
                        text: root.plan.periodLabel
                        color: Theme.textMuted
                        font.pixelSize: 13
                    }
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.12) }

        Column {
            width: parent.width
            spacing: 8
            Repeater {
                model: root.plan.lines
                Row {
                    id: featureLine
                    required property string modelData
                    spacing: 10
                    width: parent ? parent.width : 0
                    Icon {
                        name: "check_circle"
                        size: 18
                        color: root._tickColor
                    }
                    Label {
                        width: parent.width - 28
                        text: featureLine.modelData
                        color: Theme.textMuted
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

    }

    // At the foot of the card, so that cards of one row, made equally tall, line their buttons up.
    BrandButton {
        id: button
        objectName: "planButton"
        x: 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        width: parent.width - 40
        implicitHeight: 50
        kind: root._highlight ? "light" : root.plan.isFree && !root.current ? "outlined" : "filled"
        busy: root.busy
        enabled: !root.busy && !root.current && !root.plan.isFree
        text: root.current ? "✓ Current Plan" : root.plan.isFree ? App.strings.subscribeFreePlan : "Get Started"
        onClicked: root.tapped()
    }
}
