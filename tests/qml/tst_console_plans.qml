import QtQuick
import QtTest
import Tarvolix
import TarvolixTest

// The console's plans section drawn from its real state: fed for the layout and the tile
// kinds, loaded from the development service for the purchase and the failing backend.
TestCase {
    id: test
    name: "ConsolePlans"
    when: windowShown
    visible: true
    width: 1000
    height: 900

    Component {
        id: stateComponent
        PlansSectionState { autoStart: false }
    }
    Component {
        id: sectionComponent
        PlansSection {}
    }
    // Stands in for the shell's message bar.
    QtObject {
        id: bar
        property var shown: []
        function show(text, error) { shown = shown.concat([{ "text": text, "error": error }]); }
    }

    function row(id, name, price, devices, days) {
        return { "id": id, "name": name, "price": price, "max_devices": devices, "duration_days": days };
    }
    readonly property var fourPlans: [row("free", "Free", 0, 1, 3), row("basic-monthly", "Basic Monthly", 19.9, 2, 30),
                                      row("pro-quarterly", "Pro Quarterly", 49.9, 5, 90),
                                      row("ultimate-yearly", "Ultimate Yearly", 168, 8, 365)]
    readonly property var proSubscription: ({ "plan": { "id": "pro-quarterly", "name": "Pro Quarterly" } })

    property PlansSectionState st: null
    property PlansSection section: null

    // A section whose tiles have `available` width inside the card.
    function fedSection(available) {
        st = createTemporaryObject(stateComponent, test);
        section = createTemporaryObject(sectionComponent, test,
                                        { "screenState": st, "width": available + 2 * ConsoleTheme.cardPadding });
        return section;
    }
    function tile(i) { return findChild(section, "planTile" + i); }
    function inSection(item) { return item.mapToItem(section, 0, 0); }

    // Before a click: a frame comes at once while the section is still being laid out; a still
    // scene sends none, and a plain wait would run out its 5 s.
    function settled(item: Item) { waitForRendering(item, 300); }

    function init() {
        TestBackend.reset();
        App.setLocale("zh");
        bar.shown = [];
        ConsoleTheme.messageBar = bar;
    }
    function cleanup() {
        ConsoleTheme.messageBar = null;
        TestBackend.signOut();
    }

    function test_tiles_per_row_data() {
        return [{ "tag": "860", "available": 860, "perRow": 3 }, { "tag": "859", "available": 859, "perRow": 2 },
                { "tag": "560", "available": 560, "perRow": 2 }, { "tag": "559", "available": 559, "perRow": 1 }];
    }
    function test_tiles_per_row(data) {
        fedSection(data.available);
        ConsolePlansFeed.show(st, fourPlans, null);
        const grid = findChild(section, "plansGrid");
        compare(grid.width, data.available);
        compare(grid.tilesPerRow, data.perRow);
        const width = (data.available - (data.perRow - 1) * 14) / data.perRow;
        const first = tile(0);
        tryVerify(() => first.height > 0 && tile(3).y > 0);
        for (let i = 0; i < 4; ++i) {
            const t = tile(i);
            fuzzyCompare(t.width, width, 0.01);
            fuzzyCompare(t.x, (i % data.perRow) * (width + 14), 0.01);
            fuzzyCompare(t.y, Math.floor(i / data.perRow) * (first.height + 14), 0.01);
        }
    }

    function test_current_free_and_paid_tiles() {
        fedSection(860);
        ConsolePlansFeed.show(st, fourPlans, proSubscription);
        const free = tile(0), basic = tile(1), pro = tile(2);

        // Its name already says "Free": the price is the number, not the word twice.
        compare(findChild(free, "planName").text, "Free");
        compare(findChild(free, "planPrice").text, "¥0");
        compare(findChild(free, "planButton").label, App.strings.consoleFreePlanAction);
        verify(!findChild(free, "planButton").enabled);
        verify(!findChild(free, "currentPill").visible);

        compare(findChild(basic, "planName").text, "Basic Monthly");
        compare(findChild(basic, "planPrice").text, "¥19.90");
        compare(findChild(findChild(basic, "deviceLine"), "specText").text, "最多 2 台设备");
        compare(findChild(findChild(basic, "durationLine"), "specText").text, "30 天");
        compare(findChild(basic, "planButton").label, App.strings.consoleChoosePlan);
        verify(findChild(basic, "planButton").enabled);
        verify(Qt.colorEqual(basic.color, ConsoleTheme.inset));
        verify(Qt.colorEqual(basic.border.color, ConsoleTheme.faintOutline));

        verify(findChild(pro, "currentPill").visible);
        compare(findChild(pro, "currentPill").label, App.strings.consoleCurrentPlan);
        compare(findChild(pro, "planPrice").text, "¥49.90");
        compare(findChild(pro, "planButton").label, App.strings.consoleCurrentPlanAction);
        verify(!findChild(pro, "planButton").enabled);
        verify(Qt.colorEqual(pro.color, ConsoleTheme.alpha(ConsoleTheme.accent, 0.12)));
        verify(Qt.colorEqual(pro.border.color, ConsoleTheme.alpha(ConsoleTheme.accent, 0.6)));

        // The texts follow the language.
        App.setLocale("en");
        compare(findChild(findChild(basic, "deviceLine"), "specText").text, "Up to 2 devices");
        compare(findChild(findChild(free, "deviceLine"), "specText").text, "Up to 1 device");
        compare(findChild(free, "planPrice").text, "¥0");

        // A free current plan: the current label, the free price; an unnamed plan without lines.
        ConsolePlansFeed.show(st, [row("free", "Starter", 0, 1, 3), { "id": "x", "price": "30" }], { "plan_id": "free" });
        compare(findChild(tile(0), "planButton").label, App.strings.consoleCurrentPlanAction);
        compare(findChild(tile(0), "planPrice").text, App.strings.consoleFree);
        compare(findChild(tile(1), "planName").text, App.strings.consoleUnnamedPlan);
        compare(findChild(tile(1), "planPrice").text, "¥30");
        verify(!findChild(tile(1), "deviceLine").visible);
        verify(!findChild(tile(1), "durationLine").visible);
    }

    function test_only_the_tile_being_bought_is_busy() {
        fedSection(860);
        ConsolePlansFeed.show(st, fourPlans, null);
        ConsolePlansFeed.busy(st, "basic-monthly");
        const basic = findChild(tile(1), "planButton"), ultimate = findChild(tile(3), "planButton");
        verify(basic.busy);
        verify(!basic.enabled);
        verify(findChild(basic, "buttonSpinner").visible);
        verify(!ultimate.busy);
        verify(ultimate.enabled);
        ConsolePlansFeed.busy(st, "ultimate-yearly");
        verify(!basic.busy && basic.enabled);
        verify(ultimate.busy);
        ConsolePlansFeed.busy(st, "");
        verify(!ultimate.busy);
    }

    function test_cards_and_the_notice() {
        fedSection(560);
        const loadingCard = findChild(section, "plansLoadingCard"), emptyCard = findChild(section, "plansEmptyCard");
        const card = findChild(section, "plansCard"), notice = findChild(section, "paymentNotice");
        verify(loadingCard.visible && !emptyCard.visible && !card.visible && !notice.visible);
        compare(findChild(loadingCard, "consoleLoading").height, 220);

        ConsolePlansFeed.show(st, [], null);
        verify(!loadingCard.visible && emptyCard.visible && !card.visible && !notice.visible);
        compare(emptyCard.title, App.strings.consolePlans);
        compare(findChild(emptyCard, "emptyBody").text, App.strings.consoleNoPlansBody);

        // Checkout has not been found unavailable: no notice says it is.
        for (const rows of [fourPlans, [row("basic-monthly", "Basic", 19.9, 2, 30)]]) {
            ConsolePlansFeed.show(st, rows, null);
            verify(!emptyCard.visible && card.visible && !notice.visible);
            compare(card.title, App.strings.consolePlans);
            tryVerify(() => card.height > 100);
            compare(section.implicitHeight, card.y + card.height);
        }

        // A read that failed is neither empty nor a list: its own card, with a retry.
        const unavailableCard = findChild(section, "plansUnavailableCard");
        verify(!unavailableCard.visible);
        ConsolePlansFeed.unavailable(st);
        verify(unavailableCard.visible && !emptyCard.visible && !card.visible && !notice.visible);
        verify(findChild(unavailableCard, "retryButton").visible);
        compare(findChild(unavailableCard, "unavailableBody").text, App.strings.consolePlansUnavailableBody);

        ConsolePlansFeed.loading(st);
        verify(loadingCard.visible && !card.visible && !notice.visible && !unavailableCard.visible);
    }

    // Its own state loads from the service; a failed checkout ends as an error message.
    function test_loads_and_buys_through_the_service() {
        verify(TestBackend.signIn("free@tarvolix.test"));
        section = createTemporaryObject(sectionComponent, test, { "width": 900 });
        verify(section.screenState.loading);
        tryCompare(section.screenState, "loading", false, 10000);
        compare(section.screenState.tiles.count, 4);
        const basic = findChild(tile(1), "planButton");
        TestBackend.fault("/functions/v1/create-checkout", 0, 503);
        settled(section);
        mouseClick(basic);
        compare(section.screenState.busyPlanId, "basic-monthly");
        verify(basic.busy);
        tryCompare(section.screenState, "busyPlanId", "", 10000);
        tryCompare(bar.shown, "length", 1);
        verify(bar.shown[0].error);
        verify(!basic.busy);
    }

    // Checkout not set up on the service: said once a purchase finds it so, with the notice.
    function test_an_unavailable_checkout_brings_the_notice() {
        verify(TestBackend.signIn("free@tarvolix.test"));
        section = createTemporaryObject(sectionComponent, test, { "width": 900 });
        tryCompare(section.screenState, "loading", false, 10000);
        const notice = findChild(section, "paymentNotice");
        verify(!notice.visible);
        TestBackend.fault("/functions/v1/create-checkout", 0, 404);
        const basic = findChild(tile(1), "planButton");
        settled(section);
        mouseClick(basic);
        compare(section.screenState.busyPlanId, "basic-monthly");
        tryCompare(section.screenState, "busyPlanId", "", 10000);
        tryCompare(bar.shown, "length", 1, 10000);
        compare(bar.shown[0].text, App.strings.checkoutUnavailable);
        verify(bar.shown[0].error);
        verify(notice.visible);
        compare(findChild(notice, "noticeText").text, App.strings.consolePaymentNotice);
        verify(Qt.colorEqual(notice.color, ConsoleTheme.alpha(ConsoleTheme.warning, 0.08)));
        verify(Qt.colorEqual(notice.border.color, ConsoleTheme.alpha(ConsoleTheme.warning, 0.25)));
        const card = findChild(section, "plansCard");
        tryVerify(() => notice.y === card.y + card.height + 14);
    }

    function test_a_failing_backend_is_unavailable_until_a_retry() {
        verify(TestBackend.signIn("demo@tarvolix.test"));
        TestBackend.fault("/rest/v1/plans", 0, 500);
        section = createTemporaryObject(sectionComponent, test, { "width": 900 });
        tryCompare(section.screenState, "loading", false, 10000);
        const unavailableCard = findChild(section, "plansUnavailableCard");
        verify(unavailableCard.visible);
        verify(!findChild(section, "plansEmptyCard").visible);
        verify(!findChild(section, "paymentNotice").visible);
        compare(bar.shown, []);
        TestBackend.reset(); // the service answers again
        settled(section);
        mouseClick(findChild(unavailableCard, "retryButton"));
        tryCompare(section.screenState, "loading", false, 10000);
        tryVerify(() => findChild(section, "plansCard").visible);
        compare(section.screenState.tiles.count, 4);
    }
}
