import QtQuick
import QtQuick.Controls
import Tarvolix

// The navigation stack and the shared message bar. Main.qml loads this behind the splash face,
// so the controls are never on the path to the first frame.
Item {
    id: shell
    readonly property bool started: stack.depth > 0

    function start(screen, properties) {
        Nav.stack = stack;
        Nav.messages = messages;
        stack.push(Nav.component(screen), properties, StackView.Immediate);
    }

    AppStack {
        id: stack
        anchors.fill: parent
        focus: true
    }

    MessageBar {
        id: messages
        objectName: "messages"
        anchors.fill: parent
        z: 10
    }
}
