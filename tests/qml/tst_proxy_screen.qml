import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

// What only the proxy-subscription screen shows, per state, drawn from its real state.
TestCase {
    id: test
    name: "ProxySubscriptionScreen"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    Component {
        id: stateComponent
        ProxySubscriptionScreenState { autoStart: false }
    }

    property ProxySubscriptionScreenState st: null
    property Item screen: null

    function init() {
        h.reset();
        st = createTemporaryObject(stateComponent, test);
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
        compare(st.view, ProxySubscriptionScreenState.Loading);
        verify(shown("loadingRing"));
        verify(!shown("proxyContent"));
    }

    function test_states_data() {
        return [
            { tag: "unavailable", record: null, note: "unavailableNote", title: "proxyUnavailable" },
            { tag: "expired", record: { "available": false, "reason": "expired" }, note: "expiredNote", title: "proxyExpired" },
            { tag: "disabled", record: { "available": false, "reason": "disabled" }, note: "disabledNote", title: "proxyDisabled" },
        ];
    }
    function test_states(data) {
        PlansFeed.proxy(st, data.record);
        verify(!shown("loadingRing"));
        verify(shown("intro"));
        verify(shown("steps"));
        for (const note of ["unavailableNote", "expiredNote", "disabledNote", "linkBox", "secretNote"])
            compare(shown(note), note === data.note, note);
        compare(findChild(findChild(screen, data.note), "noteTitle").text, App.strings[data.title]);
    }

    function test_available_shows_the_link_and_copies() {
        const url = "http://127.0.0.1:54321/sub/abc";
        PlansFeed.proxy(st, { "available": true, "url": url, "expires_at": null });
        verify(shown("linkBox"));
        verify(shown("secretNote"));
        compare(findChild(screen, "linkText").text, url);
        verify(!shown("untilText"));
        PlansFeed.proxy(st, { "available": true, "url": url, "expires_at": "2025-12-31T23:59:59+08:00" });
        compare(findChild(screen, "untilText").text, "至 2025-12-31");
        mouseClick(findChild(screen, "copyButton"));
        compare(h.messages.currentText, "订阅链接已复制");
    }
}
