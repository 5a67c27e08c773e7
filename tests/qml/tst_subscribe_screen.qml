import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix

// What only the subscribe screen shows, drawn from a plain state object the test sets.
TestCase {
    id: test
    name: "SubscribeScreen"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    function card(name, price, extra) {
        return Object.assign({ "id": name.toLowerCase(), "name": name, "symbol": "⚡", "priceText": price, "isFree": price === "Free",
                               "periodLabel": price === "Free" ? "" : "per month", "lines": ["1 device", "Unlimited bandwidth", "30-day plan"],
                               "recommended": false, "current": false }, extra || {});
    }

    Component {
        id: fakeState
        QtObject {
            property bool plansLoading: false
            property bool subscriptionLoading: false
            property var cards: []
            property bool hasSubscription: false
            property string activeLine: ""
            property string expiryLine: ""
            property string busyPlanId: ""
            property var calls: []
            signal message(string text, string style)
            function retry() { calls = calls.concat(["retry"]); }
            function purchase(i) { calls = calls.concat(["purchase " + i]); }
        }
    }

    property QtObject st: null
    property Item screen: null

    function init() {
        h.reset();
        st = createTemporaryObject(fakeState, test);
        screen = Nav.push(Nav.subscribeScreen, { "screenState": st });
        tryCompare(h.stack, "busy", false);
    }
    function cleanup() {
        h.stack.clear(StackView.Immediate);
    }

    function test_placeholders_while_loading() {
        st.plansLoading = true;
        st.subscriptionLoading = true;
        verify(findChild(screen, "bannerShimmer").visible);
        verify(findChild(screen, "planShimmer").visible);
        verify(!findChild(screen, "currentSubBanner").visible);
        verify(!findChild(screen, "plansEmpty").visible);
    }

    function test_banner_without_and_with_a_subscription() {
        compare(findChild(screen, "bannerTitle").text, App.strings.subscribeNoActive);
        verify(!findChild(screen, "cancelButton").visible);
        st.hasSubscription = true;
        st.activeLine = "Active — Pro Quarterly";
        st.expiryLine = "Expires 2025-03-07";
        compare(findChild(screen, "bannerTitle").text, "Active — Pro Quarterly");
        compare(findChild(screen, "bannerExpiry").text, "Expires 2025-03-07");
        verify(findChild(screen, "cancelButton").visible);
    }

    function test_cancel_dialog_explains_and_sends_nothing() {
        st.hasSubscription = true;
        st.activeLine = "Active — Pro Quarterly";
        mouseClick(findChild(screen, "cancelButton"));
        const dialog = findChild(screen, "cancelDialog");
        tryCompare(dialog, "opened", true);
        compare(dialog.title, "取消订阅");
        compare(dialog.contentItem.text,
                "需要取消的话，请联系客服。\n\n取消目前由人工处理，不是自动的 —— 这样退款和会员到期才会同时发生。");
        mouseClick(findChild(dialog.footer, "okButton"));
        tryCompare(dialog, "visible", false);
        compare(st.calls, []);
    }

    function test_cards_recommended_current_and_busy() {
        st.cards = [card("Free", "Free"), card("Basic", "¥19.90"), card("Pro", "¥49.90", { "current": true, "recommended": true }),
                    card("Ultimate", "¥168.00", { "recommended": false })];
        const free = findChild(screen, "planCard0"), basic = findChild(screen, "planCard1"), pro = findChild(screen, "planCard2");
        compare(findChild(free, "planPrice").text, "Free");
        verify(!findChild(free, "planPeriod").visible);
        compare(findChild(basic, "planPeriod").text, "per month");
        // The current plan wears no badge even when it is the recommended one.
        verify(!findChild(pro, "recommendedBadge").visible);
        compare(findChild(pro, "planButton").text, "✓ Current Plan");
        verify(!findChild(pro, "planButton").enabled);
        compare(findChild(basic, "planButton").text, "Get Started");

        st.cards = [card("Basic", "¥19.90", { "recommended": true }), card("Pro", "¥49.90")];
        verify(findChild(findChild(screen, "planCard0"), "recommendedBadge").visible);
        mouseClick(findChild(findChild(screen, "planCard1"), "planButton"));
        compare(st.calls, ["purchase 1"]);
        st.busyPlanId = "pro";
        verify(findChild(findChild(screen, "planCard1"), "planButton").busy);
        verify(!findChild(findChild(screen, "planCard1"), "planButton").enabled);
        verify(findChild(findChild(screen, "planCard0"), "planButton").enabled);  // the others stay usable
    }

    // The checkout refuses free plans, so their button is shown disabled (a current free plan
    // still reads as the current one).
    function test_free_plan_cannot_be_bought() {
        st.cards = [card("Free", "Free"), card("Basic", "¥19.90")];
        waitForRendering(screen);  // the cards are laid out before the click lands
        const button = findChild(findChild(screen, "planCard0"), "planButton");
        verify(!button.enabled);
        compare(button.text, App.strings.subscribeFreePlan);
        mouseClick(button);
        compare(st.calls, []);
        verify(findChild(findChild(screen, "planCard1"), "planButton").enabled);
        st.cards = [card("Free", "Free", { "current": true })];
        compare(findChild(findChild(screen, "planCard0"), "planButton").text, "✓ Current Plan");
    }

    function test_no_plans_offers_a_retry() {
        verify(findChild(screen, "plansEmpty").visible);
        mouseClick(findChild(screen, "retryButton"));
        compare(st.calls, ["retry"]);
    }

    function test_back_closes() {
        Nav.push(Nav.subscribeScreen, { "screenState": st });
        tryCompare(h.stack, "busy", false);
        mouseClick(findChild(h.stack.currentItem, "backButton"));
        tryCompare(h.stack, "depth", 1);
        tryCompare(h.stack, "busy", false);
    }
}
