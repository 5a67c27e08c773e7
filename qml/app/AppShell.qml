import QtQuick
import QtQuick.Controls
import Tarvolix

// The navigation stack and the shared message bar. Main.qml loads this behind the splash face,
// so the controls are never on the path to the first frame.
Item {
    id: shell
    // The first screen, a property of Screens (developer tools open others than the splash).
    property string initialScreen: "splash"
    property var initialProperties: ({})

    Component.onCompleted: {
        Nav.stack = stack;
        Nav.messages = messages;
        const first = screens[initialScreen];
        Nav._track(stack.push(first.component(), initialProperties, StackView.Immediate), first);
        memory.settle(stack.depth);
    }

    Screens { id: screens }

    // Once a screen has settled, what drawing it mapped of the font files goes back.
    MemoryKeeper { id: memory }
    Connections {
        target: stack
        function onBusyChanged() { if (!stack.busy) memory.settle(stack.depth); }
    }
    Connections {
        target: App
        function onLocaleChanged() { memory.settle(); }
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
