import QtQuick
import Tarvolix

// A password input: hidden as "•" while `hidden`, with an eye at the end that toggles it.
// No text substitution, prediction or capitalisation touches what is typed.
InputField {
    id: control
    property bool hidden: true

    leadingIcon: "lock"
    trailingIcon: hidden ? "visibility_off" : "visibility"
    echoMode: hidden ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    // the CJK text font draws "•" full width; hidden text uses a Latin font's narrow bullet
    font.family: hidden && length > 0 ? Theme.latinFont : Theme.fontFamily
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    onTrailingClicked: hidden = !hidden
}
