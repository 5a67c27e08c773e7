import QtQuick
import QtQuick.Controls
import Tarvolix

// The navigation stack and the shared message bar. Main.qml loads this behind the splash face,
// so the controls are never on the path to the first frame.
Item {
    id: shell
    readonly property bool started: stack.depth > 0

    // `screen`: a property of Screens (developer tools open others than the splash directly).
    function start(screen, properties) {
        Nav.stack = stack;
        Nav.messages = messages;
        Nav._track(stack.push(screens[screen], properties, StackView.Immediate), screens[screen]);
    }

    Screens { id: screens }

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
