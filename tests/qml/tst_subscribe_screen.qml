import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

// What only the subscribe screen shows, drawn from its real state fed by the test.
TestCase {
    id: test
    name: "SubscribeScreen"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    function row(id, name, price, days) {
        return { "id": id, "name": name, "price": price, "duration_days": days, "max_devices": 1 };
    }
    // Pro Quarterly is the cheapest per day.
    readonly property var fourPlans: [row("free", "Free", 0, 30), row("basic", "Basic", 19.9, 30),
                                      row("pro", "Pro Quarterly", 49.9, 90), row("ultimate", "Ultimate", 300, 365)]
    readonly property var proSubscription: ({ "plan": { "id": "pro", "name": "Pro Quarterly" },
                                              "expires_at": "2025-03-07T10:00:00Z" })

    Component {
        id: stateComponent
        SubscribeScreenState { autoStart: false }
    }

    property SubscribeScreenState st: null
    property Item screen: null
    property var busyMarks: []

    Connections {
        target: test.st ? test.st.checkout : null
        function onBusyChanged() { test.busyMarks = test.busyMarks.concat([test.st.busyPlanId]); }
    }

    function init() {
        TestBackend.reset();
        h.reset();
        busyMarks = [];
        st = createTemporaryObject(stateComponent, test);
        PlansFeed.subscribe(st, [], null);
        screen = Nav.push(Nav.subscribeScreen, { "screenState": st });
        tryCompare(h.stack, "busy", false);
    }
    function cleanup() {
        h.stack.clear(StackView.Immediate);
    }

    function cardItem(i) { return findChild(screen, "planCard" + i); }

    function test_placeholders_while_loading() {
        PlansFeed.subscribeLoading(st);
        verify(findChild(screen, "bannerShimmer").visible);
        verify(findChild(screen, "planShimmer").visible);
        verify(!findChild(screen, "currentSubBanner").visible);
        verify(!findChild(screen, "plansEmpty").visible);
    }

    function test_banner_without_and_with_a_subscription() {
        compare(findChild(screen, "bannerTitle").text, App.strings.subscribeNoActive);
        verify(!findChild(screen, "cancelButton").visible);
        PlansFeed.subscribe(st, fourPlans, proSubscription);
        compare(findChild(screen, "bannerTitle").text, "Active — Pro Quarterly");
        compare(findChild(screen, "bannerExpiry").text, "Expires 2025-03-07");
        verify(findChild(screen, "cancelButton").visible);
    }

    function test_cancel_dialog_explains_and_sends_nothing() {
        PlansFeed.subscribe(st, fourPlans, proSubscription);
        mouseClick(findChild(screen, "cancelButton"));
        const dialog = findChild(screen, "cancelDialog");
        tryCompare(dialog, "opened", true);
        compare(dialog.title, "取消订阅");
        compare(dialog.contentItem.text,
                "需要取消的话，请联系客服。\n\n取消目前由人工处理，不是自动的 —— 这样退款和会员到期才会同时发生。");
        mouseClick(findChild(dialog.footer, "okButton"));
        tryCompare(dialog, "visible", false);
        compare(busyMarks, []);
        verify(st.hasSubscription);
    }

    // A notice opens with its one button focused, and Enter closes it.
    function test_cancel_dialog_by_keyboard() {
        PlansFeed.subscribe(st, fourPlans, proSubscription);
        mouseClick(findChild(screen, "cancelButton"));
        const dialog = findChild(screen, "cancelDialog");
        tryCompare(dialog, "opened", true);
        const ok = findChild(dialog.footer, "okButton");
        tryVerify(() => ok.activeFocus);
        verify(ok.visualFocus);
        keyClick(Qt.Key_Return);
        tryCompare(dialog, "visible", false);
        compare(h.stack.currentItem, screen);
    }

    function test_cards_recommended_current_and_busy() {
        PlansFeed.subscribe(st, fourPlans, proSubscription);
        const free = cardItem(0), basic = cardItem(1), pro = cardItem(2);
        compare(findChild(free, "planPrice").text, "¥0"); // the name already says "Free"
        verify(!findChild(free, "planPeriod").visible);
        compare(findChild(basic, "planPrice").text, "¥19.90");
        compare(findChild(basic, "planPeriod").text, "per month");
        compare(findChild(pro, "planPeriod").text, "per quarter");
        // The current plan wears no badge even when it is the recommended one.
        verify(!findChild(pro, "recommendedBadge").visible);
        compare(findChild(pro, "planButton").text, "✓ Current Plan");
        verify(!findChild(pro, "planButton").enabled);
        compare(findChild(basic, "planButton").text, "Get Started");

        PlansFeed.subscribe(st, [row("basic", "Basic", 19.9, 30), row("pro", "Pro", 60, 90)], null);
        verify(findChild(cardItem(0), "recommendedBadge").visible);
        verify(!findChild(cardItem(1), "recommendedBadge").visible);
        // The checkout answers with an error at once: the mark comes and goes.
        TestBackend.fault("/functions/v1/create-checkout", 0, 503);
        mouseClick(findChild(cardItem(1), "planButton"));
        compare(busyMarks[0], "pro");
        tryCompare(st, "busyPlanId", "", 10000);
        tryCompare(h.messages, "currentStyle", MessageStyle.Error);

        PlansFeed.busy(st.checkout, "pro");
        verify(findChild(cardItem(1), "planButton").busy);
        verify(!findChild(cardItem(1), "planButton").enabled);
        verify(findChild(cardItem(0), "planButton").enabled);  // the others stay usable
        PlansFeed.busy(st.checkout, "");
    }

    // The checkout refuses free plans, so their button is shown disabled (a current free plan
    // still reads as the current one).
    function test_free_plan_cannot_be_bought() {
        PlansFeed.subscribe(st, [row("free", "Free", 0, 30), row("basic", "Basic", 19.9, 30)], null);
        waitForRendering(screen);  // the cards are laid out before the click lands
        const button = findChild(cardItem(0), "planButton");
        verify(!button.enabled);
        compare(button.text, App.strings.subscribeFreePlan);
        mouseClick(button);
        compare(busyMarks, []);
        verify(findChild(cardItem(1), "planButton").enabled);
        PlansFeed.subscribe(st, [row("free", "Free", 0, 30)], { "plan_id": "free" });
        compare(findChild(cardItem(0), "planButton").text, "✓ Current Plan");
    }

    function test_no_plans_offers_a_retry() {
        verify(findChild(screen, "plansEmpty").visible);
        TestBackend.fault("/rest/v1/plans", 1500);
        mouseClick(findChild(screen, "retryButton"));
        verify(st.plansLoading);  // the placeholders come back while it loads again
        verify(findChild(screen, "planShimmer").visible);
    }

    // The wait for a payment says what to do, reopens the page, and Esc stops it (not the screen).
    function test_the_checkout_wait() {
        verify(TestBackend.signIn("free@tarvolix.test"));
        PlansFeed.quietBrowser();
        PlansFeed.subscribe(st, fourPlans.map(r => r.id === "basic" ? Object.assign({}, r, { "id": "basic-monthly" }) : r),
                            null);
        const panel = findChild(screen, "checkoutWait");
        verify(!panel.visible);
        st.purchase(1);
        tryVerify(() => panel.visible, 10000);
        compare(PlansFeed.pagesOpened(), 1);
        mouseClick(findChild(panel, "reopenButton"));
        compare(PlansFeed.pagesOpened(), 2);
        keyClick(Qt.Key_Escape);
        verify(!panel.visible);
        tryCompare(st, "busyPlanId", "", 10000);
        compare(h.stack.currentItem, screen); // Esc stopped the wait, not the screen
        tryCompare(h.messages, "currentText", "Stopped waiting. If you still pay, your plan is applied automatically.");
    }

    function test_back_closes() {
        Nav.push(Nav.subscribeScreen, { "screenState": st });
        tryCompare(h.stack, "busy", false);
        mouseClick(findChild(h.stack.currentItem, "backButton"));
        tryCompare(h.stack, "depth", 1);
        tryCompare(h.stack, "busy", false);
    }
}
