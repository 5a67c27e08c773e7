import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix

TestCase {
    id: test
    name: "House"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    Component {
        id: buttonComponent
        BrandButton { width: 300; text: "Go" }
    }
    Component {
        id: stepsComponent
        StepProgressBar { width: 300 }
    }

    function init() { h.reset(); }

    function test_busy_button() {
        const button = createTemporaryObject(buttonComponent, test);
        const spinner = findChild(button, "busySpinner");
        verify(button.enabled);
        verify(!spinner.visible);
        let clicks = 0;
        button.clicked.connect(function () { clicks++; });

        button.busy = true;
        verify(!button.enabled);
        verify(spinner.visible);
        mouseClick(button);
        compare(clicks, 0);

        button.busy = false;
        verify(button.enabled);
        mouseClick(button);
        compare(clicks, 1);
    }

    function test_step_segments_light_up_to_the_current_step_data() {
        return [ { tag: "first", current: 0, lit: [true, false] }, { tag: "second", current: 1, lit: [true, true] } ];
    }
    function test_step_segments_light_up_to_the_current_step(data) {
        const steps = createTemporaryObject(stepsComponent, test, { current: data.current });
        for (let i = 0; i < 2; ++i)
            compare(findChild(steps, "segment" + i).lit, data.lit[i]);
    }

    function test_messages_wait_for_each_other() {
        Nav.showMessage("first", "error");
        Nav.showMessage("second", "success");
        compare(h.messages.currentText, "first");
        compare(h.messages.currentStyle, "error");
        compare(h.messages.pending, 1);
        tryCompare(h.messages, "currentText", "second", 3000);
        compare(h.messages.currentStyle, "success");
        tryCompare(h.messages, "showing", false, 3000);
    }

    function test_navigation() {
        Nav.push("WelcomeScreen");
        let closed = 0;
        Nav.push("LoginScreen", {}, function () { closed++; });
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 2);
        Nav.pop();
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 1);
        compare(closed, 1);

        Nav.push("LoginScreen");
        Nav.replaceAll("WelcomeScreen");
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 1);
        compare(h.stack.currentItem.objectName, "WelcomeScreen");
    }

    function test_connect_screen_name_always_opens_a_page() {
        const item = Nav.push("ConnectScreen");
        verify(item !== null);
        verify(["ConnectScreen", "SignedInPlaceholder"].indexOf(item.objectName) >= 0);
    }
}
