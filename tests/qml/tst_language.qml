import QtQuick
import QtTest
import Tarvolix

TestCase {
    id: test
    name: "LanguageToggle"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    function init() { h.reset(); }
    // No picture outlives the test: one still waiting for its next frame to go when the window
    // goes is reported as a leak.
    function cleanupTestCase() {
        h.reset();
        waitForRendering(h);
    }

    function open(name) {
        const screen = Nav.push(Nav[name]);
        tryCompare(h.stack, "busy", false);
        return screen;
    }
    function labelOf(toggle) { return findChild(toggle, "toggleLabel"); }

    function test_toggle_switches_the_screen_data() {
        return [
            { tag: "welcome", screen: "welcomeScreen", probe: "getStartedButton", zh: "立即开始", en: "Get Started" },
            { tag: "sign-in", screen: "loginScreen", probe: "loginButton", zh: "登录", en: "Login" },
            { tag: "registration", screen: "registerScreen", probe: "continueButton", zh: "继续 →", en: "Continue →" },
        ];
    }
    function test_toggle_switches_the_screen(data) {
        const screen = open(data.screen);
        const toggle = findChild(screen, "languageToggle");
        const probe = findChild(screen, data.probe);
        verify(toggle && probe);
        compare(labelOf(toggle).text, "中");
        compare(probe.text, data.zh);

        mouseClick(toggle);
        compare(App.isChinese, false);
        tryCompare(labelOf(toggle), "text", "EN");
        compare(probe.text, data.en);

        mouseClick(toggle);
        compare(App.locale, "zh");
        tryCompare(labelOf(toggle), "text", "中");
        compare(probe.text, data.zh);
    }

    function test_screens_below_follow_too() {
        const welcome = open("welcomeScreen");
        const login = open("loginScreen");
        mouseClick(findChild(login, "languageToggle"));
        compare(findChild(welcome, "getStartedButton").text, "Get Started");
        compare(findChild(findChild(welcome, "signInLine"), "actionLabel").text, "Sign in");
        tryCompare(labelOf(findChild(welcome, "languageToggle")), "text", "EN");
    }
}
