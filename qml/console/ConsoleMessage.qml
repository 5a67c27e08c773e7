import QtQuick
import QtQuick.Controls
import Tarvolix

// The console's floating message: 3 s at the bottom, on the danger tone for errors. A new
// message replaces the one shown at once instead of waiting behind it.
Item {
    id: root
    property int duration: 3000
    property string currentText
    property bool currentError: false
    readonly property bool showing: life.running

    function show(text, error) {
        if (!text)
            return;
        currentText = String(text);
        currentError = error === true;
        life.restart();
    }
    function hide() {
        life.stop();
    }

    Timer {
        id: life
        interval: root.duration
    }

    Rectangle {
        id: bar
        objectName: "consoleMessageBar"
        opacity: life.running ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 160 } }
        width: Math.min(root.width - 32, Math.max(260, Math.min(560, message.implicitWidth + 36)))
        height: Math.max(46, message.implicitHeight + 26)
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.height - height - 20
        radius: 12
        color: root.currentError ? ConsoleTheme.danger : ConsoleTheme.overlay
        border.color: Qt.rgba(1, 1, 1, 0.08)

        Label {
            id: message
            objectName: "consoleMessageText"
            anchors.fill: parent
            anchors.margins: 13
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            text: root.currentText
            color: "#FFFFFF"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.AlertMessage
        }
        TapHandler { onTapped: root.hide() }
    }
}
