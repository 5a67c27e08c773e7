import QtQuick
import QtTest
import Tarvolix
import TarvolixTest

// The orders section drawn from its real state, loading the demo account's 25 orders from the
// development service: the table from 720 wide, cards below, and the pager.
TestCase {
    id: test
    name: "ConsoleOrders"
    when: windowShown
    visible: true
    width: 760
    height: 1400

    Component {
        id: sectionComponent
        OrdersSection {}
    }

    property OrdersSection section: null

    function open(width) {
        section = createTemporaryObject(sectionComponent, test, { "width": width });
        tryCompare(section.screenState, "loading", false, 5000);
    }
    function part(name) { return findChild(section, name); }
    function clickAndLoad(name) {
        mouseClick(part(name));
        tryCompare(section.screenState, "loading", false, 5000);
    }

    function init() {
        TestBackend.reset();
        App.setLocale("zh");
        verify(TestBackend.signIn("demo@tarvolix.test"));
    }
    function cleanup() {
        TestBackend.signOut();
    }

    function test_table_from_720() {
        open(720);
        verify(part("ordersTable").visible);
        verify(!part("ordersCards").visible);
        const header = part("ordersHeader");
        verify(header.visible);
        compare(findChild(header, "serviceCell").text, App.strings.consoleOrderService);
        compare(findChild(header, "timeCell").text, App.strings.consoleOrderTime);
        compare(part("orderCount").text, "共 25 笔");

        const first = part("orderRow0");
        compare(findChild(first, "serviceCell").text, "Pro Quarterly");
        compare(findChild(first, "amountCell").text, "¥49.90");
        compare(findChild(first, "methodCell").text, "支付宝");
        // Columns 4 : 2 : 2 : 2 : 3 of the row.
        const service = findChild(first, "serviceCell");
        const time = findChild(first, "timeCell");
        fuzzyCompare(service.width / time.width, 4 / 3, 0.01);
        const pill = findChild(first, "orderStatus");
        compare(pill.label, "待支付");
        compare(pill.tone, ConsoleTheme.warning);
        compare(pill.icon, "schedule");
        compare(pill.x, 0);
        verify(part("orderRow19") !== null);
        verify(part("orderRow20") === null);
    }

    function test_cards_below_720() {
        open(719);
        verify(!part("ordersTable").visible);
        verify(part("ordersCards").visible);
        const card = part("orderCard0");
        compare(findChild(card, "serviceText").text, "Pro Quarterly");
        compare(findChild(card, "amountText").text, "¥49.90");
        compare(findChild(card, "methodText").text, "支付宝");
        compare(findChild(card, "orderStatus").tone, ConsoleTheme.warning);
        verify(part("ordersPager").visible);
    }

    function test_pager_pages_through() {
        open(720);
        const pager = part("ordersPager");
        verify(pager.visible);
        compare(part("pageLabel").text, "第 1 / 2 页");
        verify(!part("previousPage").enabled);
        verify(part("previousPage").opacity < 1);
        verify(part("nextPage").enabled);
        // The chevrons say what they do, in the interface language.
        compare(part("previousPage").Accessible.name, App.strings.consolePreviousPage);
        compare(part("nextPage").Accessible.name, App.strings.consoleNextPage);
        // The pager ends where the card's content ends.
        compare(pager.mapToItem(section, pager.width, 0).x,
                part("ordersTable").mapToItem(section, part("ordersTable").width, 0).x);

        clickAndLoad("nextPage");
        compare(part("pageLabel").text, "第 2 / 2 页");
        compare(section.screenState.orders.count, 5);
        verify(part("orderRow4") !== null);
        verify(part("previousPage").enabled);
        verify(!part("nextPage").enabled);
        compare(part("nextPage").opacity, 0.35);

        clickAndLoad("previousPage");
        compare(part("pageLabel").text, "第 1 / 2 页");
        compare(section.screenState.orders.count, 20);
    }

    // A page change goes back through loading; the count stays up meanwhile.
    function test_loading_keeps_the_count() {
        open(720);
        TestBackend.fault("/rest/v1/orders", 400);
        mouseClick(part("nextPage"));
        verify(section.screenState.loading);
        verify(part("consoleLoading").visible);
        compare(part("consoleLoading").height, 220);
        verify(!part("ordersTable").visible);
        verify(!part("ordersPager").visible);
        verify(part("orderCount").visible);
        tryCompare(section.screenState, "loading", false, 5000);
        verify(part("ordersTable").visible);
    }

    // An account without orders and a history that could not be read are told apart; only the
    // second offers a retry.
    function test_empty_states_data() {
        return [
            { tag: "signed out", user: "", fail: false, unavailable: true, body: "consoleUnavailableSignedOut" },
            { tag: "backend fails", user: "demo@tarvolix.test", fail: true, unavailable: true,
              body: "consoleUnavailableFailed" },
            { tag: "no orders", user: "free@tarvolix.test", fail: false, unavailable: false, body: "" },
        ];
    }
    function test_empty_states(data) {
        TestBackend.signOut();
        if (data.user !== "")
            verify(TestBackend.signIn(data.user));
        if (data.fail)
            TestBackend.fault("/rest/v1/orders", 0, 500);
        open(720);
        tryCompare(section.screenState, "loading", false, 5000);
        const empty = part("ordersEmpty");
        const unavailable = part("ordersUnavailable");
        compare(empty.visible, !data.unavailable);
        compare(unavailable.visible, data.unavailable);
        if (data.unavailable) {
            compare(unavailable.title, App.strings.consoleOrdersUnavailable);
            compare(findChild(unavailable, "unavailableBody").text, App.strings[data.body]);
            verify(findChild(unavailable, "retryButton").visible);
        } else {
            compare(empty.icon, "receipt_long");
            compare(empty.title, App.strings.consoleNoOrders);
        }
        verify(!part("ordersTable").visible);
        verify(!part("ordersPager").visible);
        verify(!part("orderCount").visible);
    }
}
