// The subscribe screen's cards and purchases, against the development service and its
// checkout page (played by a browser stand-in that submits the page's forms).
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "await_task.h"
#include "screen_messages.h"
#include "checkout_browser.h"
#include "test_env.h"
#include "platform/desktop_platform.h"
#include "screens/plans/subscribe_screen_state.h"
#include "services/subscription_service.h"

#include <QCoroTask>

#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using M = QVariantMap;

class TestSubscribeScreen : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Initialised from `_env`, so it has to be declared after it; members are initialised in
    // declaration order.
    DevServer &_server = _env.startServer();
    // Declared before `_screen`, so that the screen is destroyed first and never outlives its
    // client.
    std::unique_ptr<BackendClient> _client;
    std::unique_ptr<SubscribeScreenState> _screen;
    QStringList _messages;
    QStringList _styles;
    CheckoutBrowser _browser;

    // Replaces the shared client with one signed in as `email` and gives purchases up to 20
    // seconds to settle. As `open` calls this, a test that wants a shorter wait must set it after
    // `open`.
    void signIn(const QString &email)
    {
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
        SubscriptionService::setOrderWatchForTesting(20s, 100ms);
    }

    SubscribeScreenState *open(const QString &email)
    {
        signIn(email);
        _screen = std::make_unique<SubscribeScreenState>();
        // Connected before `start`, so that a message sent during loading is recorded too.
        recordMessages(_screen.get(), this, _messages, &_styles);
        _screen->start();
        // QTRY_VERIFY leaves its function with a plain `return`, which does not compile in one
        // that returns a pointer. The lambda takes that return; after a time-out the failure is
        // recorded and `open` still hands back the screen.
        [&] { QTRY_VERIFY(!_screen->plansLoading()); }();
        return _screen.get();
    }

    // The user at the payment page: "pay", "fail", "cancel", or "" to leave it open.
    void browserThatClicks(const QString &action) { DesktopPlatform::setUrlOpenerForTesting(_browser.opener(action)); }

    // Purchases and the current mark go by card position, so tests look a plan up by id here. The
    // result is -1 when no card has it.
    int indexOf(const QString &id) const
    {
        const QList<Plan> &plans = _screen->cards()->plans();
        for (int i = 0; i < plans.size(); ++i)
            if (plans.at(i).id == id)
                return i;
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
    }

    // The browser starts out leaving the payment page open, so a test that expects a payment has
    // to choose "pay" itself.
    void init()
    {
        _server.reset();
        _messages.clear();
        _styles.clear();
        browserThatClicks(QString());
    }

    // The screen goes first because it uses the client, and the client is unshared before it is
    // destroyed, so the shared pointer never refers to a deleted object.
    void cleanup()
    {
        _screen.reset();
        TestEnv::shareClient(nullptr);
        _client.reset();
        DesktopPlatform::setUrlOpenerForTesting({});
    }

    // --- what a card shows ---------------------------------------------------------------------

    void cardValues_data()
    {
        // `plan` is a raw backend row. `lines` follows the card's order: the description if there
        // is one, then devices, bandwidth and length.
        QTest::addColumn<QVariantMap>("plan");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QStringList>("lines");
        // The price always gets two decimals, 19.9 becoming ¥19.90, and a row without a bandwidth
        // limit reads as unlimited.
        QTest::newRow("monthly") << M{{"name", "Basic"}, {"price", 19.9}, {"duration_days", 30}, {"max_devices", 2}}
                                 << "¥19.90"
                                 << "per month" << QStringList{"2 devices", "Unlimited bandwidth", "30-day plan"};
        // Numbers sent as text are read like numbers. 31 days still counts as a month, and a
        // single device is written in the singular.
        QTest::newRow("31 days, numeric text")
            << M{{"price", "9"}, {"duration_days", "31"}, {"max_devices", "1"}, {"description", "Try it"}} << "¥9.00"
            << "per month" << QStringList{"Try it", "1 device", "Unlimited bandwidth", "31-day plan"};
        QTest::newRow("quarter, 100 GB") << M{{"price", 80}, {"duration_days", 90}, {"bandwidth_gb", 100}} << "¥80.00"
                                         << "per quarter" << QStringList{"1 device", "100GB bandwidth", "90-day plan"};
        // Only an absent limit means unlimited. One that is present but unreadable shows as 0GB,
        // so a bad row never promises more than it should.
        QTest::newRow("year, odd bandwidth")
            << M{{"price", 300}, {"duration_days", 365}, {"bandwidth_gb", "lots"}} << "¥300.00"
            << "per year" << QStringList{"1 device", "0GB bandwidth", "365-day plan"};
        // The longest length still called a year; 373 days, further down, is written out as a
        // number of days.
        QTest::newRow("372 days") << M{{"price", 1}, {"duration_days", 372}} << "¥1.00"
                                  << "per year" << QStringList{"1 device", "Unlimited bandwidth", "372-day plan"};
        // One day past the longest month. Lengths that fit no named period, such as 32 and 95, are
        // spelled out.
        QTest::newRow("32 days") << M{{"price", 1}, {"duration_days", 32}} << "¥1.00"
                                 << "for 32 days" << QStringList{"1 device", "Unlimited bandwidth", "32-day plan"};
        QTest::newRow("95 days") << M{{"price", 1}, {"duration_days", 95}} << "¥1.00"
                                 << "for 95 days" << QStringList{"1 device", "Unlimited bandwidth", "95-day plan"};
        QTest::newRow("373 days") << M{{"price", 1}, {"duration_days", 373}} << "¥1.00"
                                  << "for 373 days" << QStringList{"1 device", "Unlimited bandwidth", "373-day plan"};
        // Without a price the plan is free and shows no period, even though the length falls back
        // to 30 days. An empty description adds no line.
        QTest::newRow("free, nothing given") << M{{"description", ""}} << "Free"
                                             << "" << QStringList{"1 device", "Unlimited bandwidth", "30-day plan"};
        // Unreadable text falls back to the same values as an absent field: free, 30 days and one
        // device.
        QTest::newRow("unreadable numbers")
            << M{{"price", "n/a"}, {"duration_days", "soon"}, {"max_devices", "x"}} << "Free"
            << "" << QStringList{"1 device", "Unlimited bandwidth", "30-day plan"};
        // Numbers out of any sensible range read as unreadable, never as a wrapped integer.
        QTest::newRow("huge numbers")
            << M{{"price", 5}, {"duration_days", 1e300}, {"max_devices", 3e9}, {"bandwidth_gb", 1e300}} << "¥5.00"
            << "per month" << QStringList{"1 device", "0GB bandwidth", "30-day plan"};
        // NaN and infinity are valid doubles, so converting them raises no error by itself; they
        // still have to end up at the fallbacks, with an infinite bandwidth shown as 0GB and not
        // as unlimited.
        QTest::newRow("not a number") << M{{"price", qQNaN()}, {"duration_days", qQNaN()}, {"bandwidth_gb", qInf()}}
                                      << "Free"
                                      << "" << QStringList{"1 device", "0GB bandwidth", "30-day plan"};
        // Negative numbers are treated as unreadable: -5 is free and not a refund, -30 days
        // becomes 30, and -2 devices becomes 1.
        QTest::newRow("negative")
            << M{{"price", -5}, {"duration_days", -30}, {"max_devices", "-2"}, {"bandwidth_gb", -100}} << "Free"
            << "" << QStringList{"1 device", "0GB bandwidth", "30-day plan"};
    }
    void cardValues()
    {
        QFETCH(QVariantMap, plan);
        QFETCH(QString, price);
        QFETCH(QString, period);
        QFETCH(QStringList, lines);
        const Plan card = Plan::fromRow(plan);
        QCOMPARE(card.priceText(), price);
        // Derived from the expected price, which works because no row here is itself named "Free";
        // such a plan shows ¥0 instead.
        QCOMPARE(card.isFree(), price == QLatin1String("Free"));
        QCOMPARE(card.periodLabel(), period);
        QCOMPARE(card.lines(), lines);
        // A row without a name is called "Plan".
        QCOMPARE(card.name, plan.value("name", "Plan").toString());
    }

    void planSymbols_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("free") << "Free"
                              << "🆓";
        QTest::newRow("免费") << "免费体验"
                              << "🆓";
        QTest::newRow("ultimate") << "Ultimate Yearly"
                                  << "🚀";
        QTest::newRow("年") << "年付"
                            << "🚀";
        // The name holds words for two symbols, and the one for "pro" is tried first: the crown
        // wins over the lightning bolt that "month" would give.
        QTest::newRow("pro beats month") << "Pro Monthly"
                                         << "👑";
        QTest::newRow("季") << "季度"
                            << "👑";
        QTest::newRow("basic") << "Basic"
                               << "⚡";
        QTest::newRow("月") << "包月"
                            << "⚡";
        // A name with none of the known words still gets a symbol.
        QTest::newRow("other") << "Starter"
                               << "✨";
        // The name is lower-cased before the Latin words are looked for, so capitals do not hide a
        // match.
        QTest::newRow("latin words only in lower case") << "PREMIUM"
                                                        << "👑";
    }
    void planSymbols()
    {
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QCOMPARE(Plan::fromRow({{"name", name}}).symbol, symbol);
    }

    void currentPlan()
    {
        // Ids are compared as text, so the number 3 and the string "3" must come out the same
        // whichever field they are read from.
        const auto idOf = [](const QVariantMap &subscription) { return SubscriptionSummary::of(subscription).planId; };
        QCOMPARE(idOf(M{{"plan", M{{"id", "3"}}}}), QStringLiteral("3"));
        QCOMPARE(idOf(M{{"plan_id", 3}}), QStringLiteral("3"));
        // The embedded plan wins over the flat id.
        QCOMPARE(idOf(M{{"plan", M{{"id", 2}}}, {"plan_id", 3}}), QStringLiteral("2"));

        PlanListModel model;
        model.setPlans(plansFromRows({M{{"id", 1}}, M{{"id", 3}}}));
        // The numeric plan id 3 has to find the second row, whose id is a number as well; both
        // pass through text.
        model.setCurrentId(idOf(M{{"plan_id", 3}}));
        QVERIFY(!model.isCurrent(0));
        QVERIFY(model.isCurrent(1));
        // The role that views read has to agree with `isCurrent`.
        QCOMPARE(model.data(model.index(1), PlanListModel::CurrentRole), QVariant(true));
    }

    // A failed status has two meanings, told apart by `failure`: the checkout could not be
    // started, or the payment was declined. Only the first uses the app's own localized text; the
    // other rows use the texts the caller passes in.
    void checkoutOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("failure"); // the checkout itself failed
        QTest::addColumn<bool>("paid");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style");
        QTest::newRow("paid") << int(OrderStatus::paid) << false << true << "paid!"
                              << "success";
        QTest::newRow("pending") << int(OrderStatus::pending) << false << false << "wait"
                                 << "info";
        QTest::newRow("checkout failed") << int(OrderStatus::failed) << true << false << "@checkoutFailed"
                                         << "error";
        QTest::newRow("declined") << int(OrderStatus::failed) << false << false << "no"
                                  << "error";
        QTest::newRow("cancelled") << int(OrderStatus::cancelled) << false << false << "cancelled"
                                   << "info";
        QTest::newRow("stopped waiting") << int(OrderStatus::stopped) << false << false << "stopped"
                                         << "info";
        // A refunded order and an unknown status are both reported like a declined payment, never
        // as paid and never as still pending.
        QTest::newRow("refunded") << int(OrderStatus::refunded) << false << false << "no"
                                  << "error";
        QTest::newRow("nothing readable") << int(OrderStatus::unknown) << false << false << "no"
                                          << "error";
    }
    void checkoutOutcomes()
    {
        QFETCH(int, status);
        QFETCH(bool, failure);
        QFETCH(QString, text);
        PurchaseResult result{OrderStatus(status), std::nullopt, {}};
        // The technical detail "HTTP 502" must not reach the user; the expected text is the
        // localized one.
        if (failure)
            result.failure = CheckoutFailure{CheckoutFailure::Kind::refused, QStringLiteral("HTTP 502"), {}};
        // The caller's texts are given by position: paid, pending, not completed, cancelled,
        // stopped waiting.
        const CheckoutOutcome outcome =
            CheckoutFlow::outcomeOf(result,
                                    {QStringLiteral("paid!"), QStringLiteral("wait"), QStringLiteral("no"),
                                     QStringLiteral("cancelled"), QStringLiteral("stopped")});
        QTEST(outcome.paid, "paid");
        QCOMPARE(outcome.text, text.startsWith(QLatin1Char('@')) ? AppLocalizations::of().text(text.mid(1)) : text);
        QTEST(styleName(outcome.style), "style");
    }

    void expiryDates()
    {
        const QString instant = QStringLiteral("2025-03-07T10:00:00Z");
        // 10:00 UTC is midnight at -10 hours and 23:00 at +13, so all four zones are still on 7
        // March.
        for (const int offsetHours : {-10, 0, 8, 13})
            QCOMPARE(SubscribeScreenState::_formatDate(instant, QTimeZone(offsetHours * 3600)),
                     QStringLiteral("2025-03-07"));
        // 23:30 UTC is 07:30 the next morning at +8 hours, so the date shown follows the user's
        // zone and not the one in the text.
        QCOMPARE(SubscribeScreenState::_formatDate(QStringLiteral("2025-03-07T23:30:00Z"), QTimeZone(8 * 3600)),
                 QStringLiteral("2025-03-08"));
        // Text that is not a date is shown unchanged.
        QCOMPARE(SubscribeScreenState::_formatDate(QStringLiteral("next spring")), QStringLiteral("next spring"));
    }

    // --- flows ---------------------------------------------------------------------------------

    void loadsPlansAndTheCurrentSubscription()
    {
        SubscribeScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        // `open` waits for the plans only, so this also checks that the subscription is no longer
        // loading once they are in.
        QVERIFY(!screen->subscriptionLoading());
        const PlanListModel *cards = screen->cards();
        QStringList names;
        for (const Plan &plan : cards->plans())
            names << plan.name;
        QCOMPARE(names, (QStringList{"Free", "Basic Monthly", "Pro Quarterly", "Ultimate Yearly"}));
        QCOMPARE(cards->recommendedIndex(), 3); // cheapest per day
        // Index 2 is Pro Quarterly, the same plan that the active line below has to name.
        QVERIFY(cards->isCurrent(2));
        // The plan named "Free" does not say "Free" twice.
        QCOMPARE(cards->plans().at(0).priceText(), QStringLiteral("¥0"));
        QVERIFY(screen->hasSubscription());
        QCOMPARE(screen->activeLine(), QStringLiteral("Active — Pro Quarterly"));
        const QDate expires = QDateTime::currentDateTime().addDays(30).date();
        QVERIFY2(screen->expiryLine().startsWith(QStringLiteral("Expires ")), qPrintable(screen->expiryLine()));
        // `mid(8)` skips "Expires ". One day of slack allows for midnight passing between the
        // server's reckoning and this one.
        QVERIFY(qAbs(QDate::fromString(screen->expiryLine().mid(8), QStringLiteral("yyyy-MM-dd")).daysTo(expires))
                <= 1);
    }

    void noSubscriptionAndAFailedPlanRead()
    {
        // Planted before `open` and good for one request, so the first read fails and the retry
        // gets through.
        _server.fault({{"path", "/rest/v1/plans"}, {"status", 500}, {"times", 1}});
        SubscribeScreenState *screen = open(QStringLiteral("free@tarvolix.test"));
        QCOMPARE(screen->cards()->count(), 0);
        QVERIFY(screen->plansFailed()); // told apart from an empty offer
        QVERIFY(!screen->hasSubscription());
        // Created after the first load, so it counts only the retry: one change when loading
        // begins and one when it ends.
        QSignalSpy loading(screen, &SubscribeScreenState::loadingChanged);
        screen->retry();
        QVERIFY(screen->plansLoading()); // the placeholders come back
        QVERIFY(screen->subscriptionLoading());
        QTRY_VERIFY(!screen->plansLoading());
        QCOMPARE(loading.size(), 2);
        QCOMPARE(screen->cards()->count(), 4);
        QVERIFY(!screen->plansFailed());
    }

    void purchaseOutcomes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("style");
        QTest::newRow("paid") << "pay" << QJsonObject() << "Payment received. Your membership is active."
                              << "success";
        QTest::newRow("cancelled") << "cancel" << QJsonObject() << "Payment was cancelled."
                                   << "info";
        QTest::newRow("declined") << "fail" << QJsonObject() << "Payment did not complete."
                                  << "error";
        // With the page left open no result ever arrives, so the purchase ends when the wait runs
        // out. That is reported as information, not as an error.
        QTest::newRow("still open")
            << "" << QJsonObject()
            << "Still waiting for the payment result. It will be applied automatically within a couple of minutes."
            << "info";
        QTest::newRow("checkout fails") << "pay"
                                        << QJsonObject{{"path", "/functions/v1/create-checkout"}, {"status", 502}}
                                        << "@checkoutFailed"
                                        << "error";
    }
    void purchaseOutcomes()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        QFETCH(QString, style);
        if (!fault.isEmpty())
            _server.fault(fault);
        browserThatClicks(action);
        SubscribeScreenState *screen = open(QStringLiteral("free@tarvolix.test"));
        // Set after `open`, which would put the 20-second wait back. 600 ms lets the unpaid
        // purchase end well inside the time allowed below.
        if (action.isEmpty())
            SubscriptionService::setOrderWatchForTesting(600ms, 100ms);
        const int basic = indexOf(QStringLiteral("basic-monthly"));
        screen->purchase(basic);
        // Checked without returning to the event loop: the card has to be marked busy before
        // `purchase` returns.
        QCOMPARE(screen->busyPlanId(), QStringLiteral("basic-monthly"));
        if (message.startsWith(QLatin1Char('@')))
            message = AppLocalizations::of().text(message.mid(1));
        // Comparing the whole list also rejects a wrong or an extra message, not just a missing
        // one.
        QTRY_COMPARE_WITH_TIMEOUT(_messages, QStringList{message}, 20000);
        QCOMPARE(_styles, QStringList{style});
        QCOMPARE(screen->busyPlanId(), QString());
        if (action == QLatin1String("pay") && fault.isEmpty()) {
            // Reloaded without placeholders: the banner and the current mark follow the new plan.
            QVERIFY(!screen->plansLoading());
            // The reload may still be running when the message appears, so the subscription is
            // waited for.
            QTRY_VERIFY(screen->hasSubscription());
            QCOMPARE(screen->activeLine(), QStringLiteral("Active — Basic Monthly"));
            QVERIFY(screen->cards()->isCurrent(basic));
        } else {
            QVERIFY(!screen->hasSubscription());
        }
    }

    // A free plan (and the current one) is nothing to buy: no checkout is asked for at all.
    void freeAndCurrentPlansAreNotSentToCheckout()
    {
        // With a browser that pays, a checkout started by mistake would go through and show a
        // message.
        browserThatClicks(QStringLiteral("pay"));
        SubscribeScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        // Cleared after loading, so that only requests caused by the purchases below are looked
        // at.
        _server.clearCalls();
        for (const QString &id : {QStringLiteral("free"), QStringLiteral("pro-quarterly")}) {
            const int index = indexOf(id);
            QVERIFY2(index >= 0, qPrintable(id));
            screen->purchase(index);
            QCOMPARE(screen->busyPlanId(), QString());
        }
        // A request would be sent asynchronously, so it gets time to reach the server before its
        // absence is checked.
        QTest::qWait(300);
        for (const auto &call : _server.calls())
            QVERIFY(call.toObject().value("route").toString() != QLatin1String("/functions/v1/create-checkout"));
        QVERIFY(_messages.isEmpty());
    }

    // A plan row with numbers no card can show still loads, next to the sound ones.
    void aPlanRowWithAnAbsurdBandwidthLoads()
    {
        // The row is changed on the server before the screen opens, so the bad numbers take the
        // same path as any other plan data.
        _server.set(QStringLiteral("plans"), {{"id", "basic-monthly"}}, {{"bandwidth_gb", 1e300}, {"max_devices", -3}});
        SubscribeScreenState *screen = open(QStringLiteral("free@tarvolix.test"));
        const Plan &card = screen->cards()->plans().at(indexOf(QStringLiteral("basic-monthly")));
        // `mid(1, 2)` skips the description line. -3 devices falls back to 1, and a bandwidth of
        // 1e300 to 0GB.
        QCOMPARE(card.lines().mid(1, 2), (QStringList{"1 device", "0GB bandwidth"}));
        QCOMPARE(screen->cards()->count(), 4);
    }

    void theBusyMarkFollowsTheLatestPurchase()
    {
        SubscribeScreenState *screen = open(QStringLiteral("free@tarvolix.test"));
        SubscriptionService::setOrderWatchForTesting(1500ms, 100ms); // nobody pays: both end as pending
        screen->purchase(indexOf(QStringLiteral("basic-monthly")));
        // The gap makes the two purchases run out of time about 300 ms apart, which leaves a
        // moment when exactly one message has arrived.
        QTest::qWait(300);
        screen->purchase(indexOf(QStringLiteral("pro-quarterly")));
        // The screen holds a single busy id, so the newer purchase replaces the older one.
        QCOMPARE(screen->busyPlanId(), QStringLiteral("pro-quarterly"));
        QTRY_COMPARE(_messages.size(), 1); // the first purchase to end clears the mark
        QCOMPARE(screen->busyPlanId(), QString());
        QTRY_COMPARE(_messages.size(), 2);
    }

    void closingDuringAPurchaseShowsNothing()
    {
        browserThatClicks(QStringLiteral("pay"));
        SubscribeScreenState *screen = open(QStringLiteral("free@tarvolix.test"));
        screen->purchase(indexOf(QStringLiteral("basic-monthly")));
        // Only the screen is dropped. The client stays until `cleanup`, because the purchase is
        // still using it.
        _screen.reset();
        QTest::qWait(1500); // the order poll runs on and its result is dropped
        QVERIFY(_messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSubscribeScreen)
#include "tst_subscribe_screen.moc"
