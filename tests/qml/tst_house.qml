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
    Component {
        id: shimmerOver
        Rectangle {
            width: 200; height: 100
            ShimmerBox { anchors.fill: parent; phase: 0.5 }
        }
    }

    function init() { h.reset(); }
    // No picture outlives the test: one still waiting for its next frame to go when the window
    // goes is reported as a leak.
    function cleanupTestCase() {
        h.reset();
        waitForRendering(h);
    }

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

    function test_buttons_are_drawn_as_tall_as_they_are() {
        const button = createTemporaryObject(buttonComponent, test);
        compare(button.height, 56);
        compare(button.background.y, 0);
        compare(button.background.height, 56);
    }

    // A placeholder hides what lies behind it: the same picture over red as over green.
    function test_placeholders_are_opaque() {
        const overRed = createTemporaryObject(shimmerOver, test, { "color": "#FF0000" });
        const overGreen = createTemporaryObject(shimmerOver, test, { "color": "#00FF00", "x": 220 });
        waitForRendering(overGreen);
        const a = grabImage(overRed), b = grabImage(overGreen);
        for (const [x, y] of [[30, 20], [100, 50], [170, 80], [60, 90]])
            compare(String(a.pixel(x, y)), String(b.pixel(x, y)), "at " + x + "," + y);
    }

    // Data rows {tag, screen} for screens by their Nav names.
    function rowsNamed(names: list<string>): list<var> {
        const rows = [];
        for (const name of names)
            rows.push({ "tag": name, "screen": name });
        return rows;
    }

    // Every pushed screen puts its back arrow in the same place, and Esc does what it does.
    function test_back_arrow_in_one_place_data() {
        return rowsNamed(["loginScreen", "registerScreen", "subscribeScreen", "proxySubscriptionScreen", "consoleScreen"]);
    }
    function test_back_arrow_in_one_place(data) {
        test.width = 1280;
        test.height = 800;
        try {
            Nav.push(Nav.welcomeScreen);
            const screen = Nav.push(Nav[data.screen]);
            tryCompare(h.stack, "busy", false);
            const back = findChild(screen, "backButton");
            verify(back.visible);
            const at = back.mapToItem(h.stack, 0, 0);
            compare(Qt.point(at.x, at.y), Qt.point(16, 16));
            keyClick(Qt.Key_Escape);
            tryCompare(h.stack, "depth", 1);
            tryCompare(h.stack, "busy", false);
        } finally {
            test.width = 420;
            test.height = 760;
        }
    }

    // Where a signed-out user starts, a calm note says the service cannot be reached, in the
    // interface language, and goes once it answers.
    function test_unreachable_service_notice_data() {
        return rowsNamed(["welcomeScreen", "loginScreen", "registerScreen"]);
    }
    function test_unreachable_service_notice(data) {
        const screen = Nav.push(Nav[data.screen]);
        tryCompare(h.stack, "busy", false);
        const notice = findChild(screen, "serviceNotice");
        verify(!notice.visible); // start-up reached the service
        notice.reachable = false;
        tryCompare(notice, "opacity", 1);
        compare(findChild(notice, "serviceNoticeText").text, "无法连接到服务，正在重试…");
        App.setLocale("en");
        compare(findChild(notice, "serviceNoticeText").text, "Cannot reach the service. Retrying…");
        // it sits below the top row, clear of the back arrow and the language pill
        const pill = findChild(screen, "languageToggle");
        verify(notice.mapToItem(screen, 0, 0).y >= pill.mapToItem(screen, 0, pill.height).y);
        notice.reachable = true;
        tryCompare(notice, "visible", false);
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
        Nav.showMessage("first", MessageStyle.Error);
        Nav.showMessage("second", MessageStyle.Success);
        compare(h.messages.currentText, "first");
        compare(h.messages.currentStyle, MessageStyle.Error);
        compare(h.messages.pending, 1);
        tryCompare(h.messages, "currentText", "second", 3000);
        compare(h.messages.currentStyle, MessageStyle.Success);
        tryCompare(h.messages, "showing", false, 3000);
    }

    // Each style draws its own colour and icon; a message given no style is an info one.
    function test_message_styles_draw_their_look_data() {
        return [
            { tag: "info", style: MessageStyle.Info, shown: MessageStyle.Info, color: Theme.messageInfo, icon: "info_outline" },
            { tag: "success", style: MessageStyle.Success, shown: MessageStyle.Success, color: Theme.messageSuccess, icon: "check_circle" },
            { tag: "error", style: MessageStyle.Error, shown: MessageStyle.Error, color: Theme.messageError, icon: "error_outline" },
            { tag: "left out", style: undefined, shown: MessageStyle.Info, color: Theme.messageInfo, icon: "info_outline" },
        ];
    }
    function test_message_styles_draw_their_look(data) {
        Nav.showMessage("styled", data.style);
        compare(h.messages.currentStyle, data.shown);
        compare(findChild(h.messages, "messageBar").color, data.color);
        compare(findChild(h.messages, "messageGlyph").name, data.icon);
    }

    // A connection's newer word replaces its older one, queued or shown; other messages keep
    // their turn. Once the attempts are over their notices go.
    function test_messages_of_a_channel_replace_each_other() {
        Nav.showMessage("attempt 1", MessageStyle.Info, "connection");
        Nav.showMessage("copied", MessageStyle.Success);
        Nav.showMessage("attempt 2", MessageStyle.Info, "connection");
        compare(h.messages.currentText, "attempt 2");
        compare(h.messages.pending, 1);
        Nav.showMessage("attempt 3", MessageStyle.Info, "connection");
        compare(h.messages.currentText, "attempt 3");
        compare(h.messages.pending, 1);
        Nav.dropMessages("connection");
        tryCompare(h.messages, "currentText", "copied", 3000);
        compare(h.messages.pending, 0);
    }

    Component {
        id: bottomButtonScreen
        Item {
            BrandButton {
                objectName: "bottomButton"
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 20
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width - 48
                text: "Go"
            }
        }
    }
    // A message never hides a control at the bottom of the screen (a Login or Get Started
    // button): it rises above it.
    function test_messages_keep_clear_of_controls() {
        const screen = createTemporaryObject(bottomButtonScreen, h, { "width": h.width, "height": h.height });
        const button = findChild(screen, "bottomButton");
        Nav.showMessage("a message", MessageStyle.Error);
        const bar = findChild(h.messages, "messageBar");
        tryCompare(bar, "opacity", 1);
        const barBottom = bar.mapToItem(h, 0, bar.height).y;
        verify(barBottom <= button.mapToItem(h, 0, 0).y, "bar " + barBottom + " over button " + button.mapToItem(h, 0, 0).y);
        screen.visible = false;
        h.messages.clear();
        Nav.showMessage("again", MessageStyle.Info);
        tryCompare(bar, "opacity", 1);
        compare(Math.round(bar.mapToItem(h, 0, bar.height).y), h.height - 24); // nothing to avoid: at rest
    }

    function test_navigation() {
        Nav.push(Nav.welcomeScreen);
        let closed = 0;
        Nav.push(Nav.loginScreen, {}, function () { closed++; });
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 2);
        Nav.pop();
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 1);
        compare(closed, 1);

        Nav.push(Nav.loginScreen);
        Nav.replaceAll(Nav.welcomeScreen);
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 1);
        compare(h.stack.currentItem.objectName, "WelcomeScreen");
    }

    function test_connect_screen_name_always_opens_a_page() {
        const item = Nav.push(Nav.connectScreen);
        verify(item !== null);
        compare(item.objectName, "ConnectScreen");
    }

    // Screens are read on first use: each reference must name a file that loads.
    function test_every_screen_loads_data() {
        return rowsNamed(["splashScreen", "welcomeScreen", "loginScreen", "registerScreen", "connectScreen",
                          "subscribeScreen", "proxySubscriptionScreen", "consoleScreen"]);
    }
    function test_every_screen_loads(data) {
        const c = Nav[data.screen].component();
        verify(c !== null);
        verify(c.status === Component.Ready, c.errorString());
    }
}
