import QtQuick
import QtTest
import Tarvolix
import TarvolixTest

// The overview section drawn from its real state: fed shapes, and one load from the service.
TestCase {
    id: test
    name: "ConsoleOverview"
    when: windowShown
    visible: true
    width: 700
    height: 900

    readonly property var demoLike: ({ "kind": "paid", "plan": { "name": "Pro Quarterly", "max_devices": 5 },
                                       "expires_at": "2099-01-01T00:00:00Z" })
    readonly property var lapsed: ({ "kind": "lapsed", "plan_name": "Basic Monthly",
                                     "expires_at": "2020-01-01T12:00:00Z" })
    readonly property var nothing: ({ "kind": "none" })

    Component {
        id: stateComponent
        OverviewSectionState { autoStart: false }
    }
    Component {
        id: sectionComponent
        OverviewSection {}
    }
    SignalSpy { id: requests; signalName: "sectionRequested" }

    property OverviewSectionState st: null
    property OverviewSection section: null
    // Fed states outlive their sections (a temporary one would go first and leave the
    // section's bindings reading null); they go before the next test.
    property var fedStates: []

    // A section of the given width over a fed state (failure null: the state was read; a
    // negative count: the device list was not).
    function open(width, membership, failure, count) {
        st = stateComponent.createObject(test);
        fedStates.push(st);
        if (membership !== undefined)
            ConsoleOverviewFeed.show(st, membership, failure, count);
        section = createTemporaryObject(sectionComponent, test, { "width": width, "screenState": st });
        requests.clear();
        requests.target = section;
        return section;
    }
    function item(name) { return findChild(section, name); }
    function fieldValue(name) { return findChild(item(name), "fieldValue"); }

    function dropFedStates() {
        fedStates.forEach(s => s.destroy());
        fedStates = [];
    }
    function init() {
        dropFedStates();
        App.setLocale("zh");
    }
    function cleanupTestCase() {
        dropFedStates();
    }

    function test_loading_card() {
        open(560);
        verify(item("overviewLoading").visible);
        compare(item("consoleLoading").height, 240);
        verify(!item("overviewStatusCard").visible);
        compare(section.implicitHeight, item("overviewLoading").implicitHeight);
    }

    function test_tiles_by_width_data() {
        return [{ tag: "560, two per row", width: 560, twoPerRow: true },
                { tag: "559, stacked", width: 559, twoPerRow: false }];
    }
    function test_tiles_by_width(data) {
        open(data.width, demoLike, null, 3);
        const tiles = [item("overviewTileDevices"), item("overviewTileOrders"), item("overviewTileAccount")];
        const flow = item("overviewQuickActions");
        if (data.twoPerRow) {
            const w = (data.width - 14) / 2;
            compare(tiles.map(t => t.width), [w, w, w]);
            compare(tiles.map(t => t.x), [0, w + 14, 0]);
            compare(tiles[1].y, tiles[0].y);
            compare(tiles[2].y, tiles[0].y + tiles[0].height + 14);
            compare(flow.height, tiles[2].y + tiles[2].height);
        } else {
            compare(tiles.map(t => t.width), [559, 559, 559]);
            compare(tiles.map(t => t.x), [0, 0, 0]);
            compare(tiles[1].y, tiles[0].y + tiles[0].height + 12);
            compare(tiles[2].y, tiles[1].y + tiles[1].height + 12);
            compare(flow.height, tiles[2].y + tiles[2].height + 12);
        }
        // The tiles follow the card after a gap of 18, and the section is as tall as both.
        const card = item("overviewStatusCard");
        compare(flow.y, card.y + card.height + 18);
        compare(section.implicitHeight, flow.y + flow.height);
    }

    function test_active_and_inactive_cards_data() {
        return [
            { tag: "paid", membership: demoLike, count: 6, active: true, paid: true, title: "Pro Quarterly",
              pill: App.strings.consoleStatusActive, usage: "6 / 5", danger: true, expires: "2099/1/1",
              notice: "" },
            { tag: "free time", membership: { "kind": "freeTime", "expires_at": "2099-01-01T00:00:00Z",
                                              "max_devices": 1 },
              count: 1, active: true, paid: false, title: App.strings.consoleFreeTime,
              pill: App.strings.consoleStatusActive, usage: "1 / 1", danger: false, expires: "2099/1/1",
              notice: "" },
            { tag: "lapsed, with the date it ended", membership: lapsed, count: 0, active: false, paid: false,
              title: "Basic Monthly", pill: App.strings.consoleStatusExpired, usage: "0", danger: false,
              expires: "2020/1/1", notice: App.strings.consoleReasonExpiredOn.replace("{date}", "2020/1/1") },
            { tag: "nothing", membership: nothing, count: 1, active: false, paid: false,
              title: App.strings.consoleNoPlan, pill: App.strings.consoleStatusInactive, usage: "1", danger: false,
              expires: "—", notice: "" },
        ];
    }
    function test_active_and_inactive_cards(data) {
        open(700, data.membership, null, data.count);
        verify(item("overviewStatusCard").visible);
        verify(!item("overviewUnavailable").visible);
        const tone = data.active ? ConsoleTheme.success : ConsoleTheme.warning;
        compare(item("overviewBadgeIcon").name, data.active ? "verified_user" : "lock");
        verify(Qt.colorEqual(item("overviewBadgeIcon").color, tone));
        compare(item("overviewBadge").width, 46);
        compare(item("overviewPlanTitle").text, data.title);
        const pill = item("overviewStatusPill");
        compare(pill.label, data.pill);
        compare(pill.icon, data.active ? "check_circle" : "warning");
        verify(Qt.colorEqual(pill.tone, tone));
        compare(fieldValue("overviewUsage").text, data.usage);
        verify(Qt.colorEqual(fieldValue("overviewUsage").color, data.danger ? ConsoleTheme.danger : "#FFFFFF"));
        compare(item("overviewDaysLeft").visible, data.active);
        compare(fieldValue("overviewExpires").text, data.expires);
        compare(item("overviewReason").visible, data.notice !== "");
        if (data.notice !== "")
            compare(findChild(item("overviewReason"), "noticeText").text, data.notice);
        compare(item("overviewChoosePlan").visible, !data.paid);
        compare(item("overviewManageDevices").visible, data.active);
        compare(item("overviewRenew").visible, data.paid);
        if (data.paid)
            compare(item("overviewRenew").x, item("overviewManageDevices").width + 10);
    }

    // A state that could not be read is not "no plan": its own card, the reason, a retry.
    function test_unavailable_is_not_no_plan() {
        open(700, nothing, "unreachable", -1);
        verify(item("overviewUnavailable").visible);
        verify(!item("overviewStatusCard").visible);
        compare(findChild(item("overviewUnavailable"), "unavailableBody").text,
                App.strings.consoleUnavailableUnreachable);
        verify(findChild(item("overviewUnavailable"), "retryButton").visible);
        // The links to the other sections follow the card as they do the status card.
        const flow = item("overviewQuickActions");
        verify(flow.visible);
        compare(flow.y, item("overviewUnavailable").y + item("overviewUnavailable").height + 18);
    }

    function test_days_left_in_the_warning_tone() {
        const soon = new Date(Date.now() + 36 * 3600 * 1000).toISOString();
        open(700, { "kind": "paid", "plan_name": "Basic Monthly", "expires_at": soon }, null, 2);
        compare(fieldValue("overviewDaysLeft").text, App.consoleDaysCount(1));
        verify(Qt.colorEqual(fieldValue("overviewDaysLeft").color, ConsoleTheme.warning));
        compare(fieldValue("overviewUsage").text, "2");
        App.setLocale("en");
        compare(fieldValue("overviewDaysLeft").text, "1 day left");
        compare(item("overviewPlanTitle").text, "Basic Monthly");
    }

    function test_buttons_and_tiles_ask_for_sections() {
        open(700, demoLike, null, 3);
        mouseClick(item("overviewManageDevices"));
        mouseClick(item("overviewRenew"));
        mouseClick(item("overviewTileDevices"), 5, 5);
        mouseClick(item("overviewTileOrders"));
        mouseClick(item("overviewTileAccount"), item("overviewTileAccount").width - 5, 5);
        compare(requests.signalArguments.map(a => a[0]),
                [ConsoleSection.Devices, ConsoleSection.Plans, ConsoleSection.Devices, ConsoleSection.Orders,
                 ConsoleSection.Account]);
        verify(ConsoleSection.Devices !== undefined && ConsoleSection.Devices !== ConsoleSection.Overview);
    }

    // Two tiles to a row at 592 still show their subtitles whole, in both languages.
    function test_tile_subtitles_not_cut_data() {
        return [{ tag: "zh", locale: "zh" }, { tag: "en", locale: "en" }];
    }
    function test_tile_subtitles_not_cut(data) {
        App.setLocale(data.locale);
        open(592, demoLike, null, 3);
        waitForRendering(section);
        for (const name of ["overviewTileDevices", "overviewTileOrders", "overviewTileAccount"]) {
            const subtitle = findChild(item(name), "tileSubtitle");
            verify(subtitle.text !== "");
            verify(!subtitle.truncated, name + ": " + subtitle.text);
        }
    }

    // The buttons and tiles show the keyboard's focus, and Enter works them.
    function test_focus_is_drawn_and_enter_works() {
        open(700, demoLike, null, 3);
        for (const name of ["overviewManageDevices", "overviewRenew", "overviewTileOrders"]) {
            const control = item(name);
            control.forceActiveFocus(Qt.TabFocusReason);
            verify(findChild(control, "focusRing").visible, name);
            keyClick(Qt.Key_Return);
        }
        compare(requests.signalArguments.map(a => a[0]),
                [ConsoleSection.Devices, ConsoleSection.Plans, ConsoleSection.Orders]);
        item("overviewManageDevices").focus = false;
        verify(!findChild(item("overviewManageDevices"), "focusRing").visible);
    }

    function test_choose_plan_asks_for_plans() {
        open(700, nothing, null, 0);
        mouseClick(item("overviewChoosePlan"));
        compare(requests.count, 1);
        compare(requests.signalArguments[0][0], ConsoleSection.Plans);
    }

    function test_own_state_loads_from_the_service() {
        TestBackend.reset();
        verify(TestBackend.signIn("full@tarvolix.test"));
        const answer = TestBackend.control("POST", "/__control/insert", {
            "table": "devices", "values": { "user_id": "a0000000-0000-4000-8000-000000000007",
                                             "device_id": "qml-overview-spare", "name": "Spare" } });
        compare(answer.inserted, 1);
        section = createTemporaryObject(sectionComponent, test, { "width": 600 });
        verify(section.screenState.loading);
        tryCompare(section.screenState, "loading", false);
        compare(item("overviewPlanTitle").text, "Basic Monthly");
        compare(fieldValue("overviewUsage").text, "3 / 2");
        verify(Qt.colorEqual(fieldValue("overviewUsage").color, ConsoleTheme.danger));
        TestBackend.signOut();
        TestBackend.reset();
    }
}
