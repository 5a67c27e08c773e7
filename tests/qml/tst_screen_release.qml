import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

// A seldom visited screen (the console, the entry screens) lets go of its compiled form once it
// has left the stack, and opens again as before; the others keep theirs.
TestCase {
    id: test
    name: "ScreenRelease"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    function init() {
        TestBackend.reset();
        verify(TestBackend.signIn("demo@tarvolix.test"));
        h.reset();
        Nav.push(Nav.welcomeScreen);
        tryCompare(h.stack, "busy", false);
    }
    function cleanup() {
        h.stack.clear(StackView.Immediate);
    }

    function test_closedScreen_data() {
        return [
            { tag: "console", screen: "consoleScreen", objectName: "ConsoleShell", released: true },
            { tag: "login", screen: "loginScreen", objectName: "LoginScreen", released: true },
            { tag: "subscribe", screen: "subscribeScreen", objectName: "SubscribeScreen", released: false }
        ];
    }

    function test_closedScreen(data) {
        const ref = Nav[data.screen];
        for (let visit = 0; visit < 2; ++visit) {
            const item = Nav.push(ref);
            verify(item, "visit " + visit);
            compare(item.objectName, data.objectName);
            tryCompare(h.stack, "busy", false);
            verify(ref._component !== null);
            Nav.pop();
            tryCompare(h.stack, "busy", false);
            compare(h.stack.depth, 1);
            compare(ref._component === null, data.released);
        }
    }

    // Every frame of a screen's fade-in but the last stays clearly short of opaque, so the
    // renderer always takes the last step (a change within float fuzz of the last is ignored).
    // A long fade, so that the controller's millisecond steps reach the eased curve's tail.
    Item { id: probe }
    FadeIn { id: fade; target: probe; duration: 100000; curve: Easing.OutCubic }
    AnimationController { id: scrub; animation: fade }

    function test_fadeInEndsOpaque() {
        for (const p of [0, 0.5, 0.9, 0.99, 0.999, 0.99999]) {
            scrub.progress = p;
            verify(probe.opacity <= 0.999, "progress " + p + ": opacity " + probe.opacity);
        }
        scrub.progress = 1;
        compare(probe.opacity, 1);
    }
}
