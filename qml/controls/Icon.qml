import QtQuick
import Tarvolix

// One glyph of the icon font, named by its ligature ("bolt", "mail", "language").
Text {
    property string name
    property int size: 24

    text: name
    color: Theme.text
    font.family: Theme.iconFont
    font.pixelSize: size
    font.weight: Font.Normal
    font.letterSpacing: 0
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
