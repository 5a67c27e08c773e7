import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

TestCase {
    id: test
    name: "RegisterScreen"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    Component {
        id: tileComponent
        PlanTile { width: 380 }
    }
    Component {
        id: logoComponent
        LogoTile { size: 80; glow: true }
    }

    function init() {
        TestBackend.reset();
        h.reset();
    }

    function open(names) {
        let screen = null;
        for (const name of names) {
            screen = Nav.push(Nav[name]);
            tryCompare(h.stack, "busy", false);
        }
        return screen;
    }

    // The interface is Chinese: so are the tiles; a period is the plan's own.
    function test_plan_tile_labels_data() {
        return [
            { tag: "yearly", plan: { id: 1, name: "Ultimate Yearly", price: 168, duration_days: 365, max_devices: 8 },
              price: "¥168.00", period: "/年", showPeriod: true, devices: "8 台设备", days: "365 天套餐", symbol: "🚀" },
            { tag: "quarter", plan: { id: "q", name: "Pro Quarterly", price: "49.9", duration_days: 90, max_devices: 5 },
              price: "¥49.90", period: "/季", showPeriod: true, devices: "5 台设备", days: "90 天套餐", symbol: "👑" },
            { tag: "week", plan: { id: "w", name: "Weekly Pass", price: 6.9, duration_days: 7, max_devices: 1 },
              price: "¥6.90", period: "/7 天", showPeriod: true, devices: "1 台设备", days: "7 天套餐", symbol: "✨" },
            { tag: "free, no duration", plan: { id: "f", name: "免费体验", price: 0, max_devices: "3" },
              price: "免费", period: "/月", showPeriod: false, devices: "3 台设备", days: "30 天套餐", symbol: "🆓" },
            { tag: "named free", plan: { id: "f", name: "Free", price: 0, duration_days: 3 },
              price: "¥0", period: "/3 天", showPeriod: false, devices: "1 台设备", days: "3 天套餐", symbol: "🆓" },
        ];
    }
    function test_plan_tile_labels(data) {
        const tile = createTemporaryObject(tileComponent, test, { plan: PlansFeed.plan(data.plan) });
        compare(findChild(tile, "price").text, data.price);
        compare(findChild(tile, "periodLabel").text, data.period);
        compare(findChild(tile, "periodLabel").visible, data.showPeriod);
        compare(findChild(tile, "deviceChip").text, data.devices);
        compare(findChild(tile, "periodChip").text, data.days);
        compare(findChild(tile, "symbol").text, data.symbol);
        verify(!findChild(tile, "bestBadge").visible);
        tile.recommended = true;
        verify(findChild(tile, "bestBadge").visible);
    }

    // The language toggle sits on this page: a shown tile follows it.
    function test_plan_tile_follows_the_language() {
        const tile = createTemporaryObject(tileComponent, test, {
            plan: PlansFeed.plan({ id: "q", name: "Pro Quarterly", price: 49.9, duration_days: 90, max_devices: 5 }) });
        compare(findChild(tile, "periodLabel").text, "/季");
        App.setLocale("en");
        compare(findChild(tile, "periodLabel").text, "/quarter");
        compare(findChild(tile, "deviceChip").text, "5 devices");
        compare(findChild(tile, "periodChip").text, "90-day plan");
        App.setLocale("zh");
        compare(findChild(tile, "deviceChip").text, "5 台设备");
    }

    // Keyboard focus shows on a tile, the selected one too, and Enter chooses it.
    function test_plan_tile_focus_and_enter() {
        const tile = createTemporaryObject(tileComponent, test, { plan: PlansFeed.plan({ id: "b", name: "Basic", price: 9 }),
                                                                  selected: true });
        let chosen = 0;
        tile.clicked.connect(() => ++chosen);
        const rest = findChild(tile, "tileBorder").border.width;
        tile.forceActiveFocus(Qt.TabFocusReason);
        verify(tile.visualFocus);
        verify(findChild(tile, "tileBorder").border.width > rest);
        keyClick(Qt.Key_Return);
        keyClick(Qt.Key_Space);
        compare(chosen, 2);
    }

    // The glows are pictures: a glowing logo or chosen plan loads no effects module, which would
    // keep 7 MiB of private memory for the rest of the run.
    function test_glows_load_no_effects() {
        const tile = createTemporaryObject(tileComponent, test, { plan: PlansFeed.plan({ id: "b", name: "Basic", price: 9 }),
                                                                  selected: true });
        const logo = createTemporaryObject(logoComponent, test);
        waitForRendering(test);
        verify(tile.visible && logo.visible);
        verify(!TestBackend.hasLoaded("graphicaleffects"), "the effects module");
        verify(!TestBackend.hasLoaded("Qt6ShaderTools"), "the shader compiler");
    }

    function test_continue_button_is_busy_while_registering() {
        TestBackend.fault("/auth/v1/signup", 1500);
        const screen = open(["registerScreen"]);
        findChild(screen, "nameField").text = "Busy Tester";
        findChild(screen, "emailField").text = "busy-" + Date.now() + "@tarvolix.test";
        findChild(screen, "passwordField").text = "busy-password-1";
        const button = findChild(screen, "continueButton");
        mouseClick(button);
        verify(button.busy);
        verify(!button.enabled);
        verify(findChild(button, "busySpinner").visible);
        tryCompare(screen.screenState, "step", 1, 10000);
        verify(!button.busy);
    }

    function test_finishing_leaves_only_the_app() {
        const screen = open(["welcomeScreen", "loginScreen", "registerScreen"]);
        compare(h.stack.depth, 3);
        findChild(screen, "nameField").text = "Stack Tester";
        findChild(screen, "emailField").text = "stack-" + Date.now() + "@tarvolix.test";
        findChild(screen, "passwordField").text = "stack-password-1";
        mouseClick(findChild(screen, "continueButton"));
        tryCompare(screen.screenState, "step", 1, 10000);
        tryCompare(screen.screenState, "plansLoading", false, 10000);
        compare(screen.screenState.tiles.count, 4);
        compare(screen.screenState.selectedPlanId, "ultimate-yearly");

        // the free plan: finishing buys nothing
        screen.screenState.selectPlan("free");
        const finish = findChild(screen, "finishButton");
        tryVerify(function () { return Math.abs(finish.mapToItem(test, 0, 0).x - 24) < 1; });  // the page has slid in
        mouseClick(finish);
        tryCompare(h.stack, "depth", 1);
        tryCompare(h.stack, "busy", false);
        compare(h.stack.currentItem.objectName, "ConnectScreen");
    }

    function test_skip_leaves_only_the_app() {
        const screen = open(["welcomeScreen", "loginScreen", "registerScreen"]);
        screen.screenState.skip();
        tryCompare(h.stack, "depth", 1);
        tryCompare(h.stack, "busy", false);
        compare(h.stack.currentItem.objectName, "ConnectScreen");
    }

    function test_back_on_details_returns_to_sign_in() {
        const screen = open(["loginScreen", "registerScreen"]);
        mouseClick(findChild(screen, "backButton"));
        tryCompare(h.stack, "depth", 1);
        compare(h.stack.currentItem.objectName, "LoginScreen");
    }
}
