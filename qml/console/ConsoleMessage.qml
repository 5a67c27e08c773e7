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
    readonly property bool showing: bar.opacity > 0

    function show(text, error) {
        if (!text)
            return;
        life.stop();
        currentText = String(text);
        currentError = error === true;
        life.start();
    }

    SequentialAnimation {
        id: life
        NumberAnimation { target: bar; property: "opacity"; from: 0; to: 1; duration: 150 }
        PauseAnimation { duration: root.duration }
        NumberAnimation { target: bar; property: "opacity"; to: 0; duration: 180 }
    }

    Rectangle {
        id: bar
        objectName: "consoleMessageBar"
        opacity: 0
        visible: opacity > 0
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
        TapHandler { onTapped: life.complete() }
    }
}
