import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix

// What only the proxy-subscription screen shows, per state.
TestCase {
    id: test
    name: "ProxySubscriptionScreen"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    Component {
        id: fakeState
        QtObject {
            property bool loading: true
            property string view: "loading"
            property string url: ""
            property string untilDate: ""
            property var calls: []
            signal message(string text, string style)
            function copy() { calls = calls.concat(["copy"]); }
        }
    }

    property QtObject st: null
    property Item screen: null

    function init() {
        h.reset();
        st = createTemporaryObject(fakeState, test);
        screen = Nav.push(Nav.proxySubscriptionScreen, { "screenState": st });
        tryCompare(h.stack, "busy", false);
    }
    function cleanup() {
        h.stack.clear(StackView.Immediate);
    }

    function shown(name) {
        const item = findChild(screen, name);
        return item !== null && item.visible;
    }

    function test_loading_shows_only_the_ring() {
        verify(shown("loadingRing"));
        verify(!shown("proxyContent"));
    }

    function test_states_data() {
        return [
            { tag: "unavailable", note: "unavailableNote", title: "proxyUnavailable" },
            { tag: "expired", note: "expiredNote", title: "proxyExpired" },
            { tag: "disabled", note: "disabledNote", title: "proxyDisabled" },
        ];
    }
    function test_states(data) {
        st.loading = false;
        st.view = data.tag;
        verify(!shown("loadingRing"));
        verify(shown("intro"));
        verify(shown("steps"));
        for (const note of ["unavailableNote", "expiredNote", "disabledNote", "linkBox", "secretNote"])
            compare(shown(note), note === data.note, note);
        compare(findChild(findChild(screen, data.note), "noteTitle").text, App.strings[data.title]);
    }

    function test_available_shows_the_link_and_copies() {
        st.loading = false;
        st.view = "available";
        st.url = "http://127.0.0.1:54321/sub/abc";
        verify(shown("linkBox"));
        verify(shown("secretNote"));
        compare(findChild(screen, "linkText").text, "http://127.0.0.1:54321/sub/abc");
        verify(!shown("untilText"));
        st.untilDate = "2025-12-31";
        compare(findChild(screen, "untilText").text, "至 2025-12-31");
        mouseClick(findChild(screen, "copyButton"));
        compare(st.calls, ["copy"]);
        st.message(App.strings.proxyCopied, "success");
        compare(h.messages.currentText, "订阅链接已复制");
    }
}
