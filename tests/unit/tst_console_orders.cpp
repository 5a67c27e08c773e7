// The console's orders section: how an order is written, and paging against the development
// service's seeded orders.
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "test_env.h"
#include "screens/console/sections/orders_section.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>

using M = QVariantMap;
using Status = OrderListModel::Status;
using Empty = OrdersSectionState::Empty;

namespace {
// Takes over the orders that moveAwayDemoOrdersFrom removes from demo, so they drop out of demo's
// pages and count without being deleted.
const QString kFreeId = QStringLiteral("a0000000-0000-4000-8000-000000000002");
} // namespace

// Two groups of tests. The first feeds raw maps through ConsoleService::orderOf into the section's
// static formatting functions and needs no section object. The second opens a real section on a
// client of the development service, then checks both what it shows and which requests it sent.
// The client, the section and the server's state are shared members, so init() and cleanup() must
// bring them back to a known state around each test.
class TestConsoleOrders : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Initialised by calling into _env, so _env has to stay declared before it: members are
    // initialised in declaration order.
    DevServer &_server = _env.startServer();
    // Declared before _section, so that implicit destruction also takes the section first and the
    // client after it.
    std::unique_ptr<BackendClient> _client;
    std::unique_ptr<OrdersSectionState> _section;

    // A section as the console creates it, for `email` (none: a client without a session).
    OrdersSectionState *open(const QString &email)
    {
        _client = _env.client(email);
        // The section is constructed without a client argument, so the shared client has to be in
        // place before it is created and started.
        TestEnv::shareClient(_client.get());
        _section = std::make_unique<OrdersSectionState>();
        _section->start();
        waitLoaded();
        return _section.get();
    }
    // QTRY_VERIFY runs the event loop while it polls, which is what lets the replies arrive.
    void waitLoaded() { QTRY_VERIFY(!_section->loading()); }
    void goTo(int page)
    {
        _section->goToPage(page);
        // Loading has to begin inside goToPage itself; otherwise waitLoaded would succeed at once
        // and the test would look at the previous page. This also means goTo suits only calls that
        // really start a load.
        QVERIFY(_section->loading());
        waitLoaded();
    }

    // One field of each row in display order, chosen by member pointer, for example
    // column(&OrderListModel::Row::amount).
    [[nodiscard]] QStringList column(QString OrderListModel::Row::*field) const
    {
        QStringList out;
        for (const OrderListModel::Row &row : _section->orders()->rows())
            out << row.*field;
        return out;
    }
    // The offsets of the page requests in the order the server recorded them, as text: pages 0, 1,
    // 0 give "0", "20", "0". Count requests use HEAD on the same path and are filtered out.
    [[nodiscard]] QStringList offsetsAsked()
    {
        QStringList out;
        for (const QJsonObject &call : _server.callsTo("/rest/v1/orders"))
            if (call.value("method") == "GET")
                out << QUrlQuery(call.value("query").toString()).queryItemValue("offset");
        return out;
    }
    // Hands demo's oldest orders, from TVDEMO00<from> on, to another account.
    void moveAwayDemoOrdersFrom(int from)
    {
        // The seeded orders run to number 25, zero-padded to four digits: from = 21 moves
        // TVDEMO0021 to TVDEMO0025 and leaves demo with 20, while from = 1 leaves none.
        for (int n = from; n <= 25; ++n)
            _server.set("orders", {{"out_trade_no", QStringLiteral("TVDEMO%1").arg(n, 4, 10, QLatin1Char('0'))}},
                        {{"user_id", kFreeId}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so nothing runs without
        // isolation or a ready server.
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
        // The expected texts below are written in English.
        MyAppState::instance()->setLocale("en");
    }

    // Runs before each data row as well. Tests move orders, leave faults in place and compare the
    // complete list of recorded calls, so each must start from the seeded state.
    void init() { _server.reset(); }

    void cleanup()
    {
        // The order matters: the section goes while its client still exists, then the shared
        // pointer is cleared, and only then is the client destroyed, so the pointer never refers
        // to a dead object.
        _section.reset();
        TestEnv::shareClient(nullptr);
        _client.reset();
        // Undoes a language switch even when the test that made it stopped early on a failed
        // check.
        MyAppState::instance()->setLocale("en");
    }

    // --- how an order is written ---------------------------------------------------------------

    void amount_data()
    {
        QTest::addColumn<M>("order");
        QTest::addColumn<QString>("text");
        QTest::newRow("two decimals") << M{{"amount", 19.9}, {"currency", "CNY"}} << "¥19.90";
        QTest::newRow("whole") << M{{"amount", 30}, {"currency", "CNY"}} << "¥30";
        QTest::newRow("whole as a decimal") << M{{"amount", 30.0}, {"currency", "CNY"}} << "¥30";
        // Text amounts are read as numbers, not shown as they stand, so "30.0" loses its decimals
        // just like the number 30.
        QTest::newRow("whole as text 30.0") << M{{"amount", "30.0"}} << "¥30";
        QTest::newRow("no currency is CNY") << M{{"amount", "19.9"}} << "¥19.90";
        // A present key holding null, as JSON null would arrive, which is a different case from
        // the missing key in the row above.
        QTest::newRow("null currency") << M{{"amount", 5}, {"currency", QVariant::fromValue(nullptr)}} << "¥5";
        QTest::newRow("dollars") << M{{"amount", "4.99"}, {"currency", "USD"}} << "$4.99";
        QTest::newRow("euros") << M{{"amount", 5.5}, {"currency", "EUR"}} << "€5.50";
        QTest::newRow("other code") << M{{"amount", 12}, {"currency", "HKD"}} << "HKD 12";
        // The ¥ sign is kept for CNY; yen are written with their code so the two can't be
        // confused.
        QTest::newRow("yen by code") << M{{"amount", 1200}, {"currency", "JPY"}} << "JPY 1200";
        // Whether decimals are shown depends on the amount before rounding: 19.999 is not whole,
        // so it gets two decimals and becomes 20.00, not 20.
        QTest::newRow("rounded") << M{{"amount", 19.999}} << "¥20.00";
        QTest::newRow("no grouping") << M{{"amount", 1234567.5}} << "¥1234567.50";
        QTest::newRow("not a number") << M{{"amount", "n/a"}, {"currency", "CNY"}} << "¥0";
        QTest::newRow("no amount") << M{{"currency", "USD"}} << "$0";
        // Too large for a double, so it counts as no amount and must not show up as infinity.
        QTest::newRow("overflowing text") << M{{"amount", "1e999"}} << "¥0";
        QTest::newRow("nan text") << M{{"amount", "nan"}} << "¥0";
    }
    void amount()
    {
        QFETCH(M, order);
        QTEST(OrdersSectionState::_amount(ConsoleService::orderOf(order)), "text");
    }

    void words_data()
    {
        QTest::addColumn<M>("order");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("method");
        QTest::newRow("alipay") << M{{"plan_name", "Pro Quarterly"}, {"payment_method", "alipay"}} << "Pro Quarterly"
                                << "Alipay";
        QTest::newRow("wechat") << M{{"plan_name", "Basic"}, {"payment_method", "wechat"}} << "Basic"
                                << "WeChat Pay";
        QTest::newRow("stripe is a card") << M{{"payment_method", "stripe"}} << "Membership plan"
                                          << "Card";
        // An empty plan name falls back like a missing one, and an unrecognised method keeps its
        // own spelling.
        QTest::newRow("unknown method as is") << M{{"plan_name", ""}, {"payment_method", "PayPal"}} << "Membership plan"
                                              << "PayPal";
        QTest::newRow("empty method") << M{{"payment_method", ""}} << "Membership plan"
                                      << "—";
        QTest::newRow("null everything") << M{{"plan_name", QVariant::fromValue(nullptr)},
                                              {"payment_method", QVariant::fromValue(nullptr)}}
                                         << "Membership plan"
                                         << "—";
    }
    void words()
    {
        QFETCH(M, order);
        const ConsoleOrder read = ConsoleService::orderOf(order);
        QTEST(OrdersSectionState::_serviceName(read), "service");
        QTEST(OrdersSectionState::_method(read), "method");
    }

    void statusPill_data()
    {
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::newRow("paid") << QVariant("paid") << int(Status::Paid) << "Paid"
                              << "check_circle";
        QTest::newRow("pending") << QVariant("pending") << int(Status::Pending) << "Pending"
                                 << "schedule";
        QTest::newRow("failed") << QVariant("failed") << int(Status::Failed) << "Failed"
                                << "error_outline";
        QTest::newRow("refunded") << QVariant("refunded") << int(Status::Refunded) << "Refunded"
                                  << "undo";
        QTest::newRow("cancelled") << QVariant("cancelled") << int(Status::Cancelled) << "Cancelled"
                                   << "block";
        QTest::newRow("other, as is") << QVariant("expired") << int(Status::Other) << "expired"
                                      << "help_outline";
        // Statuses match case-sensitively: "PAID" is not Paid, and its text is shown unchanged as
        // the label.
        QTest::newRow("case counts") << QVariant("PAID") << int(Status::Other) << "PAID"
                                     << "help_outline";
        QTest::newRow("absent") << QVariant() << int(Status::Other) << "unknown"
                                << "help_outline";
    }
    void statusPill()
    {
        QFETCH(QVariant, status);
        M order;
        // An invalid QVariant stands for a missing key, so the "absent" row passes an order with
        // no status entry at all.
        if (status.isValid())
            order.insert("status", status);
        const OrdersSectionState::StatusPill pill = OrdersSectionState::_statusPill(ConsoleService::orderOf(order));
        QTEST(int(pill.status), "kind");
        QTEST(pill.label, "label");
        QTEST(pill.icon, "icon");
    }

    void time_data()
    {
        QTest::addColumn<QVariant>("createdAt");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("text");
        QTest::newRow("padded") << QVariant("2025-03-07T09:05:00Z") << "UTC"
                                << "2025/03/07 09:05";
        // 01:05 UTC plus eight hours is 09:05. The 59 seconds are cut off, not rounded up to
        // 09:06.
        QTest::newRow("in the local zone") << QVariant("2025-03-07T01:05:59.123456+00:00") << "Asia/Shanghai"
                                           << "2025/03/07 09:05";
        // 20:30 at five hours behind UTC is 01:30 UTC the next day, which here also changes the
        // month and year.
        QTest::newRow("across midnight") << QVariant("2024-12-31T20:30:00-05:00") << "UTC"
                                         << "2025/01/01 01:30";
        QTest::newRow("absent") << QVariant() << "UTC"
                                << "—";
        // Text that doesn't parse as a time is shown as it was stored.
        QTest::newRow("not a time") << QVariant("last tuesday") << "UTC"
                                    << "last tuesday";
    }
    void time()
    {
        QFETCH(QVariant, createdAt);
        QFETCH(QString, zone);
        const QString stored = ConsoleService::orderOf({{"created_at", createdAt}}).createdAt;
        // The zone is passed in explicitly, so the result doesn't depend on the machine's own time
        // zone.
        QTEST(OrdersSectionState::_time(stored, QTimeZone(zone.toUtf8())), "text");
    }

    void pageCount_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pages");
        // Pages hold 20 orders and the last may be partly filled: 20 fits on one, 21 needs two, 45
        // needs three. Zero and negative totals still give one page.
        const std::pair<int, int> cases[] = {{0, 1}, {-1, 1}, {1, 1}, {20, 1}, {21, 2}, {40, 2}, {45, 3}};
        for (const auto &[total, pages] : cases)
            QTest::addRow("%d", total) << total << pages;
    }
    void pageCount()
    {
        QFETCH(int, total);
        QTEST(OrdersSectionState::_pageCount(total), "pages");
    }

    // --- paging against the service ------------------------------------------------------------

    void demoHasTwoPages()
    {
        OrdersSectionState *section = open("demo@tarvolix.test");
        QCOMPARE(section->total(), 25);
        QCOMPARE(section->page(), 0);
        QCOMPARE(section->pageCount(), 2);
        QCOMPARE(section->orders()->count(), 20);
        QVERIFY(section->showsPager());
        QVERIFY(!section->previousEnabled());
        QVERIFY(section->nextEnabled());
        QCOMPARE(section->empty(), Empty::None);
        QCOMPARE(section->countLabel(), "25 orders");
        QCOMPARE(section->pageLabel(), "Page 1 of 2");
        // Newest first: the pending order of yesterday leads.
        const OrderListModel::Row first = section->orders()->rows().first();
        QCOMPARE(first.service, "Pro Quarterly");
        QCOMPARE(first.amount, "¥49.90");
        QCOMPARE(first.method, "Alipay");
        QCOMPARE(first.status, Status::Pending);
        const QStringList times = column(&OrderListModel::Row::time);
        // Times are zero-padded from year to minute, so text order is time order. Ascending when
        // read backwards means newest first, with equal times allowed.
        QVERIFY(std::is_sorted(times.rbegin(), times.rend()));

        goTo(1);
        QCOMPARE(section->page(), 1);
        QCOMPARE(section->orders()->count(), 5);
        QVERIFY(section->previousEnabled());
        QVERIFY(!section->nextEnabled());
        QVERIFY(section->showsPager());
        QCOMPARE(section->pageLabel(), "Page 2 of 2");
        QCOMPARE(column(&OrderListModel::Row::amount), (QStringList{"¥168", "¥49.90", "¥19.90", "¥168", "¥49.90"}));

        goTo(0);
        QCOMPARE(section->orders()->count(), 20);
        // Going back to page 0 asks the service again; the first answer is not reused.
        QCOMPARE(offsetsAsked(), (QStringList{"0", "20", "0"}));
    }

    void negativePageIsIgnored()
    {
        OrdersSectionState *section = open("demo@tarvolix.test");
        // Called directly because goTo expects a load to start, and here none may.
        section->goToPage(-1);
        QVERIFY(!section->loading());
        QCOMPARE(section->page(), 0);
        QCOMPARE(offsetsAsked(), QStringList{"0"});
    }

    void twentyOrdersNeedNoPager()
    {
        // Leaves exactly one full page, the largest total that needs no pager.
        moveAwayDemoOrdersFrom(21);
        OrdersSectionState *section = open("demo@tarvolix.test");
        QCOMPARE(section->total(), 20);
        QCOMPARE(section->orders()->count(), 20);
        QCOMPARE(section->pageCount(), 1);
        QVERIFY(!section->showsPager());
        QVERIFY(!section->nextEnabled());
    }

    // The third of 45: five orders, no page after it. The count is left to the fallback
    // (offset + rows) by failing it, and the page's rows come from a canned answer.
    void thirdPageOfFortyFive()
    {
        OrdersSectionState *section = open("demo@tarvolix.test");
        QJsonArray five;
        for (int i = 0; i < 5; ++i)
            five.append(QJsonObject{{"status", "paid"}, {"amount", 19.9}, {"plan_name", "Basic Monthly"}});
        // Set only after open(), so the first page loads normally. With the count failing, the
        // total must come from the page itself: offset 40 plus 5 rows is 45, although the service
        // holds 25 orders.
        _server.fault({{"path", "/rest/v1/orders"}, {"method", "HEAD"}, {"status", 500}});
        _server.fault({{"path", "/rest/v1/orders"},
                       {"method", "GET"},
                       {"status", 200},
                       {"times", 1},
                       {"content_type", "application/json"},
                       {"body", QString::fromUtf8(QJsonDocument(five).toJson(QJsonDocument::Compact))}});
        goTo(2);
        QCOMPARE(section->total(), 45);
        QCOMPARE(section->pageCount(), 3);
        QCOMPARE(section->orders()->count(), 5);
        QVERIFY(section->showsPager());
        QVERIFY(section->previousEnabled());
        QVERIFY(!section->nextEnabled());
        QCOMPARE(section->pageLabel(), QString("Page 3 of 3"));
        QCOMPARE(offsetsAsked().last(), QString("40"));
    }

    // Orders that went meanwhile leave a page with nothing on it: the empty state, no pager.
    void emptyPageShowsTheEmptyState()
    {
        OrdersSectionState *section = open("demo@tarvolix.test");
        // Done after page 0 was loaded with a total of 25, so the next load has to replace that
        // total as well as the rows.
        moveAwayDemoOrdersFrom(1);
        goTo(1);
        QCOMPARE(section->orders()->count(), 0);
        QCOMPARE(section->empty(), Empty::NoOrders);
        QVERIFY(!section->showsPager());
        QCOMPARE(section->countLabel(), QString());

        // Past the end while the orders still exist: empty too, the count stays.
        _server.reset();
        // Page 4 starts at offset 80, beyond the 25 restored orders. The section doesn't move back
        // to an existing page.
        goTo(4);
        QCOMPARE(section->empty(), Empty::NoOrders);
        QVERIFY(!section->showsPager());
        QCOMPARE(section->countLabel(), "25 orders");
    }

    // A page that could not be read is unavailable, whatever the reason; only an answer with no
    // rows is "no orders".
    void noOrdersAndUnavailable_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<Empty>("empty");
        QTest::addColumn<QString>("reasonKey");
        QTest::newRow("an account without orders") << "free@tarvolix.test" << QJsonObject() << Empty::NoOrders << "";
        QTest::newRow("no session") << "" << QJsonObject() << Empty::Unavailable << "consoleUnavailableSignedOut";
        QTest::newRow("backend answers 500")
            << "demo@tarvolix.test" << QJsonObject{{"status", 500}} << Empty::Unavailable << "consoleUnavailableFailed";
        QTest::newRow("connection dropped") << "demo@tarvolix.test" << QJsonObject{{"drop", true}} << Empty::Unavailable
                                            << "consoleUnavailableUnreachable";
    }
    void noOrdersAndUnavailable()
    {
        QFETCH(QString, email);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, reasonKey);
        if (!fault.isEmpty()) {
            // No method is named, so the fault isn't limited to the page request or to the count.
            // It has to be set before open(), whose first load is the one under test.
            fault.insert("path", "/rest/v1/orders");
            _server.fault(fault);
        }
        OrdersSectionState *section = open(email);
        QCOMPARE(section->orders()->count(), 0);
        QTEST(section->empty(), "empty");
        QCOMPARE(section->unavailableText(), reasonKey.isEmpty() ? QString() : AppLocalizations::of().text(reasonKey));
        QCOMPARE(section->total(), 0);
        QCOMPARE(section->countLabel(), QString());
        QVERIFY(!section->showsPager());
    }

    // The retry asks for the same page again, and shows it once the service answers.
    void retryLoadsThePageAgain()
    {
        OrdersSectionState *section = open("demo@tarvolix.test");
        goTo(1);
        const int fault = _server.fault({{"path", "/rest/v1/orders"}, {"status", 503}});
        // Page 0 is now the page that failed, while page 1 was the last one shown; the retry must
        // ask for page 0.
        goTo(0);
        QCOMPARE(section->empty(), Empty::Unavailable);
        _server.removeFault(fault);
        // Forgets the earlier requests, so the offsets compared below come from the retry alone.
        _server.clearCalls();
        section->retry();
        QVERIFY(section->loading());
        waitLoaded();
        QCOMPARE(offsetsAsked(), QStringList{"0"});
        QCOMPARE(section->empty(), Empty::None);
        QCOMPARE(section->orders()->count(), 20);
        QCOMPARE(section->countLabel(), "25 orders");
        section->retry(); // nothing failed: nothing is asked
        QVERIFY(!section->loading());
    }

    void withoutBackendUnavailable()
    {
        TestEnv::shareClient(nullptr);
        _section = std::make_unique<OrdersSectionState>();
        _section->start();
        waitLoaded();
        QCOMPARE(_section->empty(), Empty::Unavailable);
        // The failure is optional, so the expected value is wrapped to give QCOMPARE two operands
        // of the same type.
        QCOMPARE(_section->failure(), std::optional(ConsoleReadFailure::noBackend));
    }

    // A slow answer for an earlier page never replaces the page asked for last.
    void onlyTheLatestPageIsShown()
    {
        OrdersSectionState *section = open("demo@tarvolix.test");
        // Applies once, so it holds back the first GET, for page 1, while the one for page 0 is
        // answered without delay.
        _server.fault({{"path", "/rest/v1/orders"}, {"method", "GET"}, {"delay_ms", 800}, {"times", 1}});
        // Both calls are made directly, since goTo would wait for page 1 before asking for page 0.
        section->goToPage(1);
        section->goToPage(0);
        waitLoaded();
        QCOMPARE(section->orders()->count(), 20);
        // Longer than the 800 ms delay, so the late answer for page 1 arrives before the checks
        // are repeated. Had it been applied, 5 rows would replace the 20.
        QTest::qWait(1200);
        QCOMPARE(section->page(), 0);
        QCOMPARE(section->orders()->count(), 20);
        QVERIFY(!section->loading());
    }

    // The section can go while its page is on the way.
    void closedWhileLoading()
    {
        _client = _env.client("demo@tarvolix.test");
        TestEnv::shareClient(_client.get());
        // Keeps the replies outstanding long enough for the section to be destroyed before they
        // come.
        _server.fault({{"path", "/rest/v1/orders"}, {"delay_ms", 300}});
        _section = std::make_unique<OrdersSectionState>();
        _section->start();
        QVERIFY(_section->loading());
        _section.reset();
        // Both of its requests (page and count) are answered before the client goes.
        QTest::qWait(1000);
    }

    void textsFollowTheLanguage()
    {
        OrdersSectionState *section = open("demo@tarvolix.test");
        QSignalSpy texts(section, &OrdersSectionState::textsChanged);
        MyAppState::instance()->setLocale("zh");
        // Checked without running the event loop, so the signal has to be emitted during
        // setLocale.
        QVERIFY(!texts.isEmpty());
        QCOMPARE(section->countLabel(), "共 25 笔");
        QCOMPARE(section->pageLabel(), "第 1 / 2 页");
        // The rows already loaded are reworded too, and nothing here waits for a reload.
        QCOMPARE(section->orders()->rows().first().method, "支付宝");
        QCOMPARE(section->orders()->rows().first().statusLabel, "待支付");
    }
};

QTEST_MAIN(TestConsoleOrders)
#include "tst_console_orders.moc"
