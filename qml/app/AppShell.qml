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
        _settle();
    }

    Screens { id: screens }

    // Once a screen has settled, what drawing it mapped of the font files goes back, and what
    // only a screen that left drew.
    MemoryKeeper { id: memory }
    function _settle() {
        const screens = new Array(stack.depth);
        for (var i = 0; i < stack.depth; ++i)
            screens[i] = stack.get(i);
        memory.settle(screens);
    }
    Connections {
        target: stack
        function onBusyChanged() { if (!stack.busy) shell._settle(); }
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
