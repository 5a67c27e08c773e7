import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarvolix

// The free-time banner: "ends soon" in amber, "has ended" in blue-grey, with a way to the plans.
TintedCard {
    id: root
    property expiryWarning warning
    signal seePlans()

    readonly property bool _ended: warning.ended

    // The locale argument ties the text to a language switch.
    function _soonBody(locale, hours) { return App.expirySoonBody(hours); }

    accent: _ended ? Theme.notice : Theme.warning
    icon: _ended ? "schedule" : "hourglass_empty"
    title: _ended ? App.strings.expiryEndedTitle : App.strings.expirySoonTitle
    body: _ended ? App.strings.expiryEndedBody : _soonBody(App.locale, warning.hoursLeft)
    titleLabel.objectName: "bannerTitle"
    bodyLabel.objectName: "bannerBody"

    Button {
        objectName: "seePlansButton"
        flat: true
        text: App.strings.expirySeePlans
        font.pixelSize: 13
        font.bold: true
        font.capitalization: Font.MixedCase
        Material.foreground: root.accent
        onClicked: root.seePlans()
    }
}
