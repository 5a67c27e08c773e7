import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tarvolix

ApplicationWindow {
    id: window
    width: 420
    height: 760
    minimumWidth: 360
    minimumHeight: 600
    visible: true
    title: "TarvolixVPN"
    color: "#1C2363"
    Material.theme: Material.Dark
    Material.accent: "#5C3BFF"
    Material.primary: "#1C2363"

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: SplashScreen {}
    }
}
