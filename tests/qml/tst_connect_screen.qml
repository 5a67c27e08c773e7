import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix

// What only the connect screen shows, drawn from a plain state object the test sets.
TestCase {
    id: test
    name: "ConnectScreen"
    when: windowShown
    visible: true        // clicks reach only visible items
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    Component {
        id: fakeState
        QtObject {
            property bool isConnected: false
            property bool isBusy: false
            property string stage: ""
            property string statusText: App.strings.statusNotConnected
            property bool engineReportsTraffic: false
            property string engineError: ""
            property var servers: []
            property var selectedServer: ({})
            property bool hasSelectedServer: false
            property bool catalogRetrying: false
            property bool catalogLoaded: true
            property bool serviceReachable: true
            property string catalogEmptyMessage: App.strings.catalogLoading
            property string drawerUserName: "Demo User"
            property string planLabel: "Pro Quarterly"
            property var expiryWarning: ({})
            property string installedVersion: ""
            property var availableRelease: ({})
            property bool installingUpdate: false
            property string durationText: "00:00:00"
            property string downloadSpeed: "0.0"
            property string uploadSpeed: "0.0"
            property var calls: []
            signal message(string text, string style)
            signal serverPickerRequested()
            signal signedOut()
            function toggleConnection() { calls = calls.concat(["toggle"]); }
            function showServerPicker() { calls = calls.concat(["picker"]); serverPickerRequested(); return true; }
            function selectServer(i) { calls = calls.concat(["select " + i]); }
            function retryServerCatalog() { calls = calls.concat(["retry"]); }
            function installUpdate() { calls = calls.concat(["install"]); }
            function reloadSubscription() { calls = calls.concat(["reload"]); }
            function signOut() { calls = calls.concat(["signOut"]); }
        }
    }

    property QtObject st: null
    property Item screen: null

    function init() {
        h.reset();
        st = createTemporaryObject(fakeState, test);
        screen = Nav.push(Nav.connectScreen, { "screenState": st });
        tryCompare(h.stack, "busy", false);
    }

    function cleanup() {
        h.stack.clear(StackView.Immediate);
    }

    function visibleNamed(name) {
        const item = findChild(screen, name);
        return item !== null && item.visible;
    }

    // The state words the status; the line shows it, cross-fading to each new text.
    function test_status_line_shows_the_state_text() {
        const status = findChild(screen, "statusText");
        compare(status.text, "未连接");
        st.statusText = "重新连接中（2/5）...";
        compare(status.text, "重新连接中（2/5）...");
        compare(findChild(screen, "connectButton").Accessible.name, "重新连接中（2/5）...");
    }

    function test_unreachable_service_banner() {
        const banner = findChild(screen, "serviceBanner");
        verify(!banner.visible);
        st.serviceReachable = false;
        verify(banner.visible);
        compare(findChild(banner, "serviceBannerText").text, "无法连接到服务，正在重试…");
        App.setLocale("en");
        compare(findChild(banner, "serviceBannerText").text, "Cannot reach the service. Retrying…");
        st.serviceReachable = true;
        verify(!banner.visible);
    }

    function test_connected_shows_time_rings_and_green() {
        const duration = findChild(screen, "durationText");
        compare(duration.opacity, 0);
        verify(!findChild(screen, "pulseRing").visible);
        st.isConnected = true;
        st.stage = "connected";
        st.statusText = App.strings.statusConnected;
        st.durationText = "01:02:05";
        tryCompare(duration, "opacity", 1);
        compare(duration.text, "01:02:05");
        verify(findChild(screen, "pulseRing").visible);
        compare(screen.stateColor, Theme.success);
        tryCompare(findChild(screen, "statusText"), "text", "已连接");
    }

    function test_busy_shows_the_spinner_and_rings() {
        verify(visibleNamed("powerIcon"));
        st.isBusy = true;
        verify(!visibleNamed("powerIcon"));
        verify(visibleNamed("spinnerIcon"));
        verify(findChild(screen, "pulseRing").visible);
        compare(screen.stateColor, Theme.busy);
    }

    function test_button_toggles_in_every_state() {
        mouseClick(findChild(screen, "connectButton"));
        st.isBusy = true;
        mouseClick(findChild(screen, "connectButton"));
        st.isBusy = false;
        st.isConnected = true;
        mouseClick(findChild(screen, "connectButton"));
        compare(st.calls, ["toggle", "toggle", "toggle"]);
    }

    function test_selector_without_and_with_a_server() {
        compare(findChild(screen, "selectorFlag").text, "🌐");
        compare(findChild(screen, "selectorCountry").text, "选择服务器");
        // A country code the table does not know: the server's name, and no flag.
        st.selectedServer = { "id": "x-1", "name": "Atlantis", "flag": "", "localizedCountry": "Atlantis", "isPremium": false };
        st.hasSelectedServer = true;
        compare(findChild(screen, "selectorFlag").text, "");
        compare(findChild(screen, "selectorCountry").text, "Atlantis");
    }

    function test_selector_opens_the_sheet_through_the_state() {
        mouseClick(findChild(screen, "serverSelector"));
        compare(st.calls, ["picker"]);
        tryVerify(function () { return findSheet().opened; });
    }

    // The drawer and the sheet are made when first opened.
    function findSheet() { return screen.sheet; }
    function findDrawer() { return screen.drawer; }

    function test_sheet_gets_the_catalog_state() {
        verify(findSheet() === null);
        screen.openSheet();
        const sheet = findSheet();
        st.servers = [{ "id": "hk-1", "name": "Hong Kong", "flag": "🇭🇰", "localizedCountry": "中国香港", "isPremium": false }];
        st.selectedServer = st.servers[0];
        st.hasSelectedServer = true;
        st.catalogRetrying = true;
        compare(sheet.servers.length, 1);
        compare(sheet.selectedName, "Hong Kong");
        verify(sheet.retrying);
        verify(!sheet.retryEnabled);
        verify(sheet.loading); // a reload is a load
        st.catalogRetrying = false;
        verify(!sheet.loading);
        st.catalogLoaded = false;
        verify(sheet.loading);
        sheet.serverSelected(0);
        sheet.retryRequested();
        compare(st.calls, ["select 0", "retry"]);
    }

    function test_traffic_cards_only_when_the_engine_reports_traffic() {
        verify(!visibleNamed("downloadCard"));
        verify(!visibleNamed("uploadCard"));
        verify(visibleNamed("durationCard"));
        st.engineReportsTraffic = true;
        verify(visibleNamed("downloadCard"));
        verify(visibleNamed("uploadCard"));
        compare(findChild(findChild(screen, "downloadCard"), "statValue").text, "0.0 MB/s");
        compare(findChild(findChild(screen, "uploadCard"), "statValue").text, "0.0 MB/s");
        compare(findChild(findChild(screen, "uploadCard"), "statLabel").text, "上传");
        // The three share the row equally.
        const d = findChild(screen, "downloadCard"), u = findChild(screen, "uploadCard"), t = findChild(screen, "durationCard");
        tryVerify(function () { return d.width > 0 && Math.abs(d.width - t.width) <= 1 && Math.abs(u.width - t.width) <= 1; });
    }

    // At the default 420x760 the idle screen fits without scrolling, an update offer included,
    // each card holds its value, and the scroll bar runs beside the cards, not over them.
    function test_layout_at_the_default_size() {
        st.availableRelease = { "version": "1.1.0", "url": "https://x/y.deb", "sha256": "AB" };
        const flick = findChild(screen, "scrollBar").parent;
        const features = findChild(screen, "featureRow");
        tryVerify(function () { return features.mapToItem(screen, 0, features.height).y <= screen.height; }, 2000,
                  "feature row on screen: " + features.mapToItem(screen, 0, features.height).y);
        for (const traffic of [false, true]) {
            st.engineReportsTraffic = traffic;
            const card = findChild(screen, "durationCard");
            const value = findChild(card, "statValue");
            waitForRendering(screen);
            const corner = value.mapToItem(card, value.width, value.height);
            verify(corner.y <= card.height - 8, "value inside its card: " + corner.y + " of " + card.height);
            verify(corner.x <= card.width - 8);
            const bar = findChild(screen, "scrollBar");
            verify(card.mapToItem(flick, card.width, 0).x <= bar.x, "scroll bar beside the cards");
        }
    }

    function test_expiry_banner_data() {
        return [
            { tag: "none", warning: ({}), shown: false },
            { tag: "soon, minutes", warning: { "urgency": "soon", "hoursLeft": 0 }, shown: true, title: "expirySoonTitle", body: "expirySoonBodyMinutes" },
            { tag: "soon, 5 hours", warning: { "urgency": "soon", "hoursLeft": 5 }, shown: true, title: "expirySoonTitle", body: "expirySoonBodyHours" },
            { tag: "ended", warning: { "urgency": "ended", "hoursLeft": 0 }, shown: true, title: "expiryEndedTitle", body: "expiryEndedBody" },
        ];
    }
    function test_expiry_banner(data) {
        st.expiryWarning = data.warning;
        const banner = findChild(screen, "expiryBanner");
        compare(banner.visible, data.shown);
        if (!data.shown)
            return;
        compare(findChild(banner, "bannerTitle").text, App.strings[data.title]);
        compare(findChild(banner, "bannerBody").text, App.strings[data.body].replace("{n}", "5"));
        App.setLocale("en");
        compare(findChild(banner, "bannerBody").text, App.strings[data.body].replace("{n}", "5"));
    }

    function test_see_plans_opens_the_subscribe_screen_and_reloads_after() {
        st.expiryWarning = { "urgency": "ended", "hoursLeft": 0 };
        mouseClick(findChild(screen, "seePlansButton"));
        tryCompare(h.stack, "depth", 2);
        compare(h.stack.currentItem.objectName, "SubscribeScreen");
        Nav.pop();
        tryCompare(h.stack, "depth", 1);
        compare(st.calls, ["reload"]);
    }

    function test_update_card() {
        const card = findChild(screen, "updateCard");
        verify(!card.visible);
        st.availableRelease = { "version": "1.1.0", "url": "https://x/y.deb", "sha256": "AB" };
        verify(card.visible);
        compare(findChild(card, "updateTitle").text, "有新版本 1.1.0");
        compare(findChild(card, "updateBody").text, "当前版本 未知。点击更新会自动下载并安装，来源是我们的下载服务器。");
        st.installedVersion = "0.1.0";
        compare(findChild(card, "updateBody").text, "当前版本 0.1.0。点击更新会自动下载并安装，来源是我们的下载服务器。");
        App.setLocale("en");
        compare(findChild(card, "updateTitle").text, "New version 1.1.0");
        compare(findChild(card, "updateBody").text, "Installed version 0.1.0. Updating downloads and installs it from our download server.");
        App.setLocale("zh");
        mouseClick(findChild(card, "installButton"));
        compare(st.calls, ["install"]);
        st.installingUpdate = true;
        compare(findChild(card, "updateBody").text, "正在下载并安装…安装时可能会弹一次系统权限确认。");
        verify(!findChild(card, "installButton").enabled);
        verify(findChild(card, "installSpinner").visible);
    }

    function test_messages_go_to_the_bar() {
        st.message("VPN权限被拒绝，请授予VPN权限。", "error");
        compare(h.messages.currentText, "VPN权限被拒绝，请授予VPN权限。");
        compare(h.messages.currentStyle, "error");
    }

    function test_drawer_header_and_sign_out() {
        mouseClick(findChild(screen, "menuButton"));
        const drawer = findDrawer();
        tryCompare(drawer, "position", 1);
        compare(findChild(drawer.contentItem, "drawerUserName").text, "Demo User");
        compare(findChild(drawer.contentItem, "drawerPlanLabel").text, "Pro Quarterly");
        mouseClick(findChild(drawer.contentItem, "drawerLogout"));
        tryCompare(drawer, "position", 0);
        compare(st.calls, ["signOut"]);
        st.signedOut();
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 1);
        compare(h.stack.currentItem.objectName, "WelcomeScreen");
    }

    function test_drawer_destinations() {
        const open = function (entry) {
            screen.openDrawer();
            const drawer = findDrawer();
            tryCompare(drawer, "position", 1);
            mouseClick(findChild(drawer.contentItem, entry));
            tryCompare(drawer, "position", 0);
            tryCompare(h.stack, "busy", false);
        };
        open("drawerProxy");
        compare(h.stack.currentItem.objectName, "ProxySubscriptionScreen");
        Nav.pop();
        tryCompare(h.stack, "depth", 1);
        compare(st.calls, []);     // nothing is reloaded after the proxy screen
        open("drawerProfile");
        verify(["ConsoleShell", "ConsolePlaceholder"].indexOf(h.stack.currentItem.objectName) >= 0);
        Nav.pop();
        tryCompare(h.stack, "depth", 1);
        compare(st.calls, ["reload"]);
        open("drawerSettings");
        compare(h.stack.depth, 1);
    }
}
