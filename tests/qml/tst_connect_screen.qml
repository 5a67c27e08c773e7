import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

// What only the connect screen shows, drawn from a real ConnectScreenState running its own
// flows: the catalog, the plan and the update from the development service (TestBackend), the
// shared VPN service on the scripted engine (TestVpn).
TestCase {
    id: test
    name: "ConnectScreen"
    when: windowShown
    visible: true        // clicks reach only visible items
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    Component {
        id: stateComponent
        ConnectScreenState { autoStart: false }
    }
    Component {
        id: signalSpy
        SignalSpy {}
    }
    function spyOn(target: QtObject, signalName: string): SignalSpy {
        return signalSpy.createObject(test, { "target": target, "signalName": signalName }) as SignalSpy;
    }

    property ConnectScreenState st: null
    property ConnectScreen screen: null

    // Nothing has started the VPN service in this run yet: no stage reads as none, not as the
    // stage `unknown`.
    function initTestCase() {
        App.setLocale("zh");
        const first = createTemporaryObject(stateComponent, test);
        verify(!first.hasStage);
        compare(first.statusText, "未连接");
    }

    // The screen is shown before it starts, so that a test can set the service up first.
    function init() {
        h.reset();
        TestBackend.reset();
        st = createTemporaryObject(stateComponent, test);
        screen = Nav.push(Nav.connectScreen, { "screenState": st });
        tryCompare(h.stack, "busy", false);
    }

    function cleanup() {
        h.stack.clear(StackView.Immediate);
        TestVpn.dispose();
        TestBackend.signOut();
        test.height = 760;
    }

    // Signs `email` in (the demo user, on a paid plan) and starts the screen's flows; returns
    // once the catalog, the plan, the update check and the VPN service have answered.
    function start(email) {
        verify(TestBackend.signIn(email || "demo@tarvolix.test"));
        st.start();
        tryVerify(function () {
            return st.selection.loaded && st.plan.planLabel !== "…" && st.hasStage && st.update.installedVersion !== "";
        }, 10000, "the screen's start-up answered");
    }

    // Connects to the chosen server; the engine reports the tunnel up.
    function connectUp() {
        const before = TestVpn.connects();
        st.toggleConnection();
        tryVerify(function () { return TestVpn.connects() === before + 1; }, 10000, "the engine was handed a profile");
        TestVpn.report(VPNStage.Connected);
        verify(st.isConnected);
    }

    // The servers the catalog reads: every row off but `id`, which gets these columns.
    function onlyServer(id, values) {
        TestBackend.control("POST", "/__control/set", { "table": "servers", "match": {}, "values": { "status": "offline" } });
        if (id)
            TestBackend.control("POST", "/__control/set",
                                { "table": "servers", "match": { "id": id }, "values": Object.assign({ "status": "online" }, values) });
    }

    // The selection's own reload (the sheet's retry), to its end.
    function reloadCatalog() {
        st.selection.retry();
        tryVerify(function () { return st.selection.loaded && !st.selection.retrying; }, 10000);
    }

    function visibleNamed(name) {
        const item = findChild(screen, name);
        return item !== null && item.visible;
    }

    // The state words the status; the line shows it, cross-fading to each new text.
    function test_status_line_shows_the_state_text() {
        start();
        const status = findChild(screen, "statusText");
        compare(status.text, "未连接");
        // The tunnel drops twice; while the second retry waits, the engine is set up again.
        connectUp();
        TestVpn.report(VPNStage.Error);
        tryVerify(function () { return TestVpn.connects() === 2; }, 10000, "the first retry ran");
        TestVpn.report(VPNStage.Error);
        compare(st.retryAttempt, 2);
        TestVpn.report(VPNStage.Prepare);
        compare(st.stage, VPNStage.Prepare);
        compare(status.text, "重新连接中（2/5）...");
        compare(findChild(screen, "connectButton").Accessible.name, "重新连接中（2/5）...");
        App.setLocale("en");
        compare(status.text, st.statusText);
        verify(status.text !== "重新连接中（2/5）...");
    }

    function test_unreachable_service_banner() {
        start();
        const banner = findChild(screen, "serviceBanner");
        verify(!banner.visible);
        TestVpn.setReachable(false);
        verify(banner.visible);
        compare(findChild(banner, "serviceBannerText").text, "无法连接到服务，正在重试…");
        App.setLocale("en");
        compare(findChild(banner, "serviceBannerText").text, "Cannot reach the service. Retrying…");
        TestVpn.setReachable(true);
        verify(!banner.visible);
    }

    // The time shows in its card; the large figure under the button too where the window has
    // room for it (at 420x760, connected with an update offer, the tiles stay on screen).
    function test_connected_shows_time_rings_and_green_data() {
        return [ { tag: "420x760", height: 760, large: false }, { tag: "420x900", height: 900, large: true } ];
    }
    function test_connected_shows_time_rings_and_green(data) {
        test.height = data.height;
        const duration = findChild(screen, "durationText");
        compare(duration.opacity, 0);
        verify(!findChild(screen, "pulseRing").visible);
        // The service finds a tunnel up for 1 h 2 min 5 s; the development service offers 1.1.0.
        TestVpn.tunnelUpFor(3725);
        start();
        verify(st.update.available);
        verify(st.hasStage);
        compare(st.stage, VPNStage.Connected);
        compare(findChild(findChild(screen, "durationCard"), "statValue").text, "01:02:05");
        if (data.large) {
            compare(duration.text, "01:02:05");
            tryCompare(duration, "opacity", 1);
        } else {
            wait(500); // past the figure's own animation
            compare(duration.opacity, 0);
        }
        const features = findChild(screen, "featureRow");
        tryVerify(function () { return features.mapToItem(screen, 0, features.height).y <= screen.height; }, 2000,
                  "feature row on screen: " + features.mapToItem(screen, 0, features.height).y);
        verify(findChild(screen, "pulseRing").visible);
        compare(screen.stateColor, Theme.success);
        tryCompare(findChild(screen, "statusText"), "text", "已连接");
    }

    function test_busy_shows_the_spinner_and_rings() {
        start();
        verify(visibleNamed("powerIcon"));
        // A connect whose profile is still being fetched.
        TestBackend.fault("/functions/v1/vpn-config", 3000);
        st.toggleConnection();
        verify(!visibleNamed("powerIcon"));
        verify(visibleNamed("spinnerIcon"));
        verify(findChild(screen, "pulseRing").visible);
        compare(screen.stateColor, Theme.busy);
        compare(findChild(screen, "statusText").text, "连接中...");
    }

    // Each press reaches the state, which answers for the state it is in.
    function test_button_toggles_in_every_state() {
        // Idle without a server: the state says why there is nothing to connect to.
        onlyServer("");
        start();
        mouseClick(findChild(screen, "connectButton"));
        tryCompare(h.messages, "currentText", st.selection.emptyMessage);
        compare(h.messages.currentStyle, MessageStyle.Error);
        // Busy: the press cancels.
        TestBackend.reset();
        reloadCatalog();
        verify(st.selection.hasSelected);
        mouseClick(findChild(screen, "connectButton"));
        tryVerify(function () { return TestVpn.connects() === 1; }, 10000);
        TestVpn.report(VPNStage.Connecting);
        verify(st.isBusy);
        mouseClick(findChild(screen, "connectButton"));
        TestVpn.report(VPNStage.Disconnected); // the engine's stop ends
        verify(!st.isBusy);
        // Connected: the press disconnects, and the line says so at once.
        connectUp();
        mouseClick(findChild(screen, "connectButton"));
        verify(st.isBusy);
        tryCompare(findChild(screen, "statusText"), "text", "断开中...");
        // Still connected while it goes: the spinner turns, in the connected colour.
        verify(visibleNamed("spinnerIcon"));
        verify(!visibleNamed("powerIcon"));
        compare(screen.stateColor, Theme.success);
    }

    function test_selector_without_and_with_a_server() {
        compare(findChild(screen, "selectorFlag").text, "🌐");
        compare(findChild(screen, "selectorCountry").text, "选择服务器");
        // A country key the table does not know: the server's name, and no flag.
        onlyServer("hk-1", { "country": "Atlantis", "country_code": "", "name": "Atlantis" });
        start();
        compare(findChild(screen, "selectorFlag").text, "");
        compare(findChild(screen, "selectorCountry").text, "Atlantis");
        onlyServer("hk-1", { "country": "Hong Kong", "country_code": "HK", "name": "Hong Kong" });
        reloadCatalog();
        compare(findChild(screen, "selectorCountry").text, "中国香港");
        App.setLocale("en");
        compare(findChild(screen, "selectorCountry").text, "Hong Kong");
    }

    function test_selector_opens_the_sheet_through_the_state() {
        start();
        const asked = spyOn(st, "serverPickerRequested");
        mouseClick(findChild(screen, "serverSelector"));
        compare(asked.count, 1);
        tryVerify(function () { return findSheet().opened; });
        findSheet().close();
        tryVerify(function () { return !findSheet().visible; });
        // Not while a tunnel is up.
        connectUp();
        mouseClick(findChild(screen, "serverSelector"));
        compare(asked.count, 1);
    }

    // The drawer and the sheet are made when first opened.
    function findSheet() { return screen.sheet; }
    function findDrawer() { return screen.drawer; }

    function test_sheet_gets_the_catalog_state() {
        verify(findSheet() === null);
        screen.openSheet();
        const sheet = findSheet();
        verify(sheet.loading); // nothing loaded yet
        // Two servers of the catalog left: Hong Kong, then Singapore.
        onlyServer("hk-1");
        TestBackend.control("POST", "/__control/set", { "table": "servers", "match": { "id": "sg-1" }, "values": { "status": "online" } });
        start();
        compare(sheet.count, 2);
        compare(sheet.selectedName, "Hong Kong");
        compare(sheet.selectedId, "hk-1");
        verify(!sheet.loading);
        // A slow reload: retrying, and a load.
        TestBackend.fault("/rest/v1/servers", 1500);
        st.selection.retry();
        tryVerify(function () { return sheet.retrying; });
        verify(!sheet.retryEnabled);
        verify(sheet.loading); // a reload is a load
        tryVerify(function () { return !sheet.loading; }, 10000);
        TestBackend.reset();
        // The sheet's choice reaches the selection.
        sheet.serverSelected(1);
        compare(st.selection.selectedId, "sg-1");
        compare(sheet.selectedId, "sg-1");
        compare(findChild(screen, "selectorCountry").text, "新加坡");
        // A retry is the selection's own reload; nobody is signed in now, and the sheet says so.
        TestBackend.signOut();
        const changes = spyOn(st.selection, "catalogChanged");
        sheet.retryRequested();
        tryVerify(function () { return st.selection.loaded && !st.selection.retrying; }, 10000);
        verify(changes.count >= 3, "retrying on, the new catalog, retrying off: " + changes.count);
        compare(sheet.count, 0);
        compare(sheet.emptyMessage, "请先登录以加载服务器列表。");
    }

    function test_traffic_cards_only_when_the_engine_reports_traffic() {
        start();
        verify(!visibleNamed("downloadCard"));
        verify(!visibleNamed("uploadCard"));
        verify(visibleNamed("durationCard"));
        TestVpn.setTraffic(true);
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
        start(); // the development service offers 1.1.0
        verify(st.update.available);
        const flick = findChild(screen, "scrollBar").parent;
        const features = findChild(screen, "featureRow");
        tryVerify(function () { return features.mapToItem(screen, 0, features.height).y <= screen.height; }, 2000,
                  "feature row on screen: " + features.mapToItem(screen, 0, features.height).y);
        for (const traffic of [false, true]) {
            TestVpn.setTraffic(traffic);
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

    // Seed users: a paid plan; free time ending in 30 minutes, in 5 hours and a half; ended.
    function test_expiry_banner_data() {
        return [
            { tag: "none", user: "demo", ends: "", shown: false },
            { tag: "soon, minutes", user: "soon", ends: "+30m", shown: true, title: "expirySoonTitle", body: "expirySoonBodyMinutes" },
            { tag: "soon, 5 hours", user: "soon", ends: "+5h+30m", shown: true, title: "expirySoonTitle", body: "expirySoonBodyHours" },
            { tag: "ended", user: "expired", ends: "", shown: true, title: "expiryEndedTitle", body: "expiryEndedBody" },
        ];
    }
    function test_expiry_banner(data) {
        if (data.ends !== "")
            TestBackend.control("POST", "/__control/set", { "table": "entitlements", "match": { "user_id": "a0000000-0000-4000-8000-000000000003" },
                                                            "values": { "expires_at": data.ends } });
        start(data.user + "@tarvolix.test");
        const banner = findChild(screen, "expiryBanner");
        compare(banner.visible, data.shown);
        if (!data.shown)
            return;
        compare(findChild(banner, "bannerTitle").text, App.strings[data.title]);
        compare(findChild(banner, "bannerBody").text, App.strings[data.body].replace("{n}", "5"));
        App.setLocale("en");
        compare(findChild(banner, "bannerBody").text, App.strings[data.body].replace("{n}", "5"));
    }

    // The plan is read again once the subscribe screen closes.
    function test_see_plans_opens_the_subscribe_screen_and_reloads_after() {
        // Free time ended, and no update on offer: while the banner grows in, the update card
        // below it would take the click.
        TestBackend.control("POST", "/__control/set-release", { "version": "0.1.0" });
        start("expired@tarvolix.test");
        const planRead = spyOn(st.plan, "loaded");
        mouseClick(findChild(screen, "seePlansButton"));
        tryCompare(h.stack, "depth", 2);
        compare(h.stack.currentItem.objectName, "SubscribeScreen");
        compare(planRead.count, 0);
        Nav.pop();
        tryCompare(h.stack, "depth", 1);
        tryCompare(planRead, "count", 1, 10000);
    }

    function test_update_card() {
        const card = findChild(screen, "updateCard");
        verify(!card.visible);
        start(); // this build is 0.1.0; the development service offers 1.1.0
        verify(card.visible);
        compare(findChild(card, "updateTitle").text, "有新版本 1.1.0");
        compare(findChild(card, "updateBody").text, "当前版本 0.1.0。点击更新会自动下载并安装，来源是我们的下载服务器。");
        App.setLocale("en");
        compare(findChild(card, "updateTitle").text, "New version 1.1.0");
        compare(findChild(card, "updateBody").text, "Installed version 0.1.0. Updating downloads and installs it from our download server.");
        App.setLocale("zh");
        // The press starts the install: the card is busy until it ends, then says how it went.
        // The download is refused: the install fails, and nothing is installed on this machine.
        TestBackend.fault(st.update.release.url.replace(/^[a-z]+:\/\/[^\/]+/, ""), 300, 404);
        mouseClick(findChild(card, "installButton"));
        verify(st.update.installing);
        compare(findChild(card, "updateBody").text, "正在下载并安装…安装时可能会弹一次系统权限确认。");
        verify(!findChild(card, "installButton").enabled);
        verify(findChild(card, "installSpinner").visible);
        tryVerify(function () { return !st.update.installing; }, 20000);
        verify(findChild(card, "installButton").enabled);
        tryCompare(h.messages, "currentStyle", MessageStyle.Error);
        verify(card.visible); // the offer stays to try again
    }

    function test_messages_go_to_the_bar() {
        start();
        st.message("VPN权限被拒绝，请授予VPN权限。", MessageStyle.Error);
        compare(h.messages.currentText, "VPN权限被拒绝，请授予VPN权限。");
        compare(h.messages.currentStyle, MessageStyle.Error);
    }

    // Signing out runs the state's own flow, which sends the stack to the welcome screen.
    function test_drawer_header_and_sign_out() {
        start(); // Demo User, on Pro Quarterly
        mouseClick(findChild(screen, "menuButton"));
        const drawer = findDrawer();
        tryCompare(drawer, "position", 1);
        compare(findChild(drawer.contentItem, "drawerUserName").text, "Demo User");
        compare(findChild(drawer.contentItem, "drawerPlanLabel").text, "Pro Quarterly");
        const left = spyOn(st, "signedOut");
        const flick = findChild(drawer.contentItem, "drawerFlickable"); // sign-out is the last entry: scrolled to
        flick.contentY = Math.max(0, flick.contentHeight - flick.height);
        mouseClick(findChild(drawer.contentItem, "drawerLogout"));
        tryCompare(drawer, "position", 0);
        tryCompare(left, "count", 1, 10000);
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 1);
        compare(h.stack.currentItem.objectName, "WelcomeScreen");
    }

    function test_drawer_destinations() {
        start();
        const planRead = spyOn(st.plan, "loaded");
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
        wait(300);
        compare(planRead.count, 0);     // nothing is reloaded after the proxy screen
        open("drawerProfile");
        compare(h.stack.currentItem.objectName, "ConsoleShell");
        Nav.pop();
        tryCompare(h.stack, "depth", 1);
        tryCompare(planRead, "count", 1, 10000);
        open("drawerSettings");
        compare(h.stack.depth, 1);
    }
}
