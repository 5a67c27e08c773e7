import QtQuick
import QtQuick.Controls
import Tarvolix

// The account section's input: hint text on a dark fill, a thin outline that turns accent on
// focus. As a password input it shows "•" while `hidden` and has an eye at its end; the owner
// flips `hidden` when the eye asks.
TextField {
    id: control
    property bool password: false
    property bool hidden: true
    signal eyeClicked()

    readonly property bool _masked: password && hidden

    implicitHeight: 46
    leftPadding: 14
    rightPadding: password ? 46 : 14
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: 14
    // the CJK text font draws "•" full width; masked text uses a Latin font's narrow bullet
    font.family: _masked && length > 0 ? Theme.latinFont : Theme.fontFamily
    color: "#FFFFFF"
    placeholderTextColor: ConsoleTheme.muted
    selectByMouse: true
    echoMode: _masked ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    // A password is taken as typed: no substitution of dashes or quotes, no prediction or
    // capitals, also while it is shown.
    inputMethodHints: password ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                               : Qt.ImhNone
    Accessible.name: placeholderText

    background: Rectangle {
        radius: 10
        color: ConsoleTheme.inset
        border.width: 1
        border.color: control.activeFocus ? ConsoleTheme.accent : ConsoleTheme.faintOutline
        Behavior on border.color { ColorAnimation { duration: 120 } }
    }

    IconButton {
        objectName: "eyeButton"
        visible: control.password
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 6
        implicitWidth: 34
        implicitHeight: 34
        iconName: control.hidden ? "visibility_off" : "visibility"
        iconSize: 19
        color: ConsoleTheme.soft
        focusPolicy: Qt.TabFocus
        onClicked: control.eyeClicked()
        ConsoleFocusRing { radius: width / 2 + 3 }
    }
}
