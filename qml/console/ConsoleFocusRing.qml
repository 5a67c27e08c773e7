import QtQuick
import QtQuick.Templates as T
import Tarvolix

// The ring a console control draws while it holds the keyboard's focus; without it the dark
// tones give no sign of where Tab has gone.
Rectangle {
    objectName: "focusRing"
    property T.Control control: parent as T.Control
    property real inset: -3
    anchors.fill: parent
    anchors.margins: inset
    radius: 12
    color: "transparent"
    border.width: 2
    border.color: Qt.rgba(1, 1, 1, 0.85)
    visible: control !== null && control.visualFocus
}
