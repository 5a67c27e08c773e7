import QtQuick
import QtQuick.Controls
import Tarvolix

Rectangle {
    color: "#1C2363"

    Column {
        anchors.centerIn: parent
        spacing: 28
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "TarvolixVPN"
            color: "white"
            font.pixelSize: 32
            font.bold: true
            font.letterSpacing: 1.2
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: App.strings.welcomeTagline
            color: "white"
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 16
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            text: App.isChinese ? "中" : "EN"
            onClicked: App.setLocale(App.isChinese ? "en" : "zh")
        }
    }
}
