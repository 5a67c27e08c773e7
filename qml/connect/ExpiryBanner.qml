import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarvolix

// The free-time banner: "ends soon" in amber, "has ended" in blue-grey, with a way to the plans.
Rectangle {
    id: root
    // {"urgency": "soon" | "ended", "hoursLeft": n}
    property var warning: ({})
    signal seePlans()

    readonly property bool _ended: warning.urgency === "ended"
    readonly property color accent: _ended ? "#8E9AC4" : "#FFC107"

    // The locale argument ties the text to a language switch.
    function _soonBody(locale, hours) { return App.expirySoonBody(hours); }

    implicitHeight: Math.max(row.implicitHeight, 0) + 28
    radius: 16
    color: Qt.tint(Qt.rgba(0.145, 0.176, 0.463, 1), Qt.rgba(accent.r, accent.g, accent.b, 0.12))
    border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.45)

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        Icon {
            id: icon
            name: root._ended ? "schedule" : "hourglass_empty"
            size: 24
            color: root.accent
        }
        Column {
            width: parent.width - icon.width - button.width - 2 * parent.spacing
            spacing: 4
            Label {
                objectName: "bannerTitle"
                width: parent.width
                text: root._ended ? App.strings.expiryEndedTitle : App.strings.expirySoonTitle
                color: root.accent
                font.pixelSize: 14
                font.bold: true
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "bannerBody"
                width: parent.width
                text: root._ended ? App.strings.expiryEndedBody : root._soonBody(App.locale, root.warning.hoursLeft || 0)
                color: Theme.textMuted
                font.pixelSize: 13
                lineHeight: 1.2
                wrapMode: Text.Wrap
            }
        }
        Button {
            id: button
            objectName: "seePlansButton"
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: App.strings.expirySeePlans
            font.pixelSize: 13
            font.bold: true
            font.capitalization: Font.MixedCase
            Material.foreground: root.accent
            onClicked: root.seePlans()
        }
    }
}
