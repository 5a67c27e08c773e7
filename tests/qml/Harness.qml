import QtQuick
import QtQuick.Controls
import Tarvolix

// The app's navigation stack and message bar, registered with Nav, for one test file.
Item {
    id: root
    property alias stack: stack
    property alias messages: bar

    property Screens screens: Screens {}

    AppStack { id: stack; anchors.fill: parent }
    MessageBar { id: bar; anchors.fill: parent; z: 10; duration: 300 }

    function reset() {
        bar.clear();
        stack.clear(StackView.Immediate);
        App.setLocale("zh");
    }

    Component.onCompleted: {
        Nav.stack = stack;
        Nav.messages = bar;
    }
}
