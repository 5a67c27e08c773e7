import QtQuick
import QtQuick.Controls
import Tarvolix

// The offer of a newer release, with its install button (busy while the install runs).
TintedCard {
    id: root
    property string version
    property string installedVersion   // empty when not known
    property bool installing: false
    signal install()

    accent: Theme.accent
    tintStrength: 0.22
    borderColor: Qt.rgba(Theme.accentBright.r, Theme.accentBright.g, Theme.accentBright.b, 0.6)
    icon: "system_update"
    iconColor: Qt.lighter(Theme.accentBright, 1.6)
    title: App.strings.updateCardTitle.replace("{version}", version)
    titleColor: Theme.text
    titleElides: true
    body: installing ? App.strings.updateCardInstalling
                     : App.strings.updateCardBody.replace("{installed}", installedVersion !== "" ? installedVersion : App.strings.updateVersionUnknown)
    titleLabel.objectName: "updateTitle"
    bodyLabel.objectName: "updateBody"

    Button {
        objectName: "installButton"
        enabled: !root.installing
        text: root.installing ? "" : App.strings.updateInstallNow
        highlighted: true
        font.capitalization: Font.MixedCase
        implicitWidth: Math.max(96, contentItem.implicitWidth + 32)
        onClicked: root.install()
        Spinner {
            objectName: "installSpinner"
            anchors.centerIn: parent
            width: 18; height: 18
            visible: root.installing
            color: Theme.text
            strokeWidth: 2
        }
    }
}
