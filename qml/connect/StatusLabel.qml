import QtQuick
import QtQuick.Controls
import Tarvolix

// The status line: two labels cross-fade, the new text going to the hidden one as it fades in.
Item {
    id: root
    property string text
    property color color: Theme.text
    property bool firstShown: true
    height: 34
    onTextChanged: {
        if (firstShown) { second.text = text; } else { first.text = text; }
        firstShown = !firstShown;
    }
    Component.onCompleted: first.text = text
    Label {
        id: first
        anchors.centerIn: parent
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        // A long text in a narrow window shrinks rather than running off the edges.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 16
        opacity: root.firstShown ? 1 : 0
        color: root.color
        font.pixelSize: 26
        font.bold: true
        font.letterSpacing: 0.5
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        Behavior on color { ColorAnimation { duration: 300 } }
    }
    Label {
        id: second
        anchors.centerIn: parent
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 16
        opacity: root.firstShown ? 0 : 1
        color: root.color
        font: first.font
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        Behavior on color { ColorAnimation { duration: 300 } }
    }
}
