// The console's plans section: its rules for plan rows and subscriptions, and its load and
// purchases against the development service and its checkout page.
#include "backend/backend_client.h"
#include "checkout_browser.h"
#include "l10n/my_app_state.h"
#include "test_env.h"
#include "screen_messages.h"
#include "platform/desktop_platform.h"
#include "screens/console/sections/plans_section.h"
#include "services/subscription_service.h"

#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using M = QVariantMap;
using Action = PlanTile::Action;

// QFETCH and addColumn carry values in a QVariant, which takes a custom enum only once it is
// declared as a metatype.
Q_DECLARE_METATYPE(Action)

class TestConsolePlans : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Initialised from _env, so it must stay declared after it: members are built in declaration
    // order.
    DevServer &_server = _env.startServer();
    std::unique_ptr<BackendClient> _client;
    // Declared after _client so that it is destroyed first even when cleanup() has not run.
    std::unique_ptr<PlansSectionState> _section;
    // Texts and styles are recorded side by side: entry i of _styles belongs to entry i of
    // _messages.
    QStringList _messages;
    QStringList _styles;
    CheckoutBrowser _browser;

    // Looks the key up at the moment of the call, so the expected words follow whatever locale the
    // test has set by then.
    static QString text(const char *key) { return MyAppState::instance()->text(QString::fromLatin1(key)); }

    // Signed in as `email` (none: signed out), the section created and loaded.
    PlansSectionState *open(const QString &email)
    {
        // Replaces the client of an earlier open(), so pointers into the old one must not be kept.
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
        // A long watch, so that a paid order has time to be noticed. A test that wants the pending
        // result shortens it after open(), because this line would overwrite an earlier setting.
        SubscriptionService::setOrderWatchForTesting(20s, 100ms);
        _section = std::make_unique<PlansSectionState>();
        // Connected before start(), so that a message shown during the very first load is recorded
        // too.
        recordMessages(_section.get(), this, _messages, &_styles);
        _section->start();
        // QTRY_VERIFY leaves its function with a plain return, which cannot compile where a
        // pointer must be returned; the lambda gives it a void function to leave. After a timeout
        // the test is marked failed, but open() still goes on and returns the section.
        [&] { QTRY_VERIFY(!_section->loading()); }();
        return _section.get();
    }

    // The user at the payment page: "pay", "fail", "cancel", or "" to leave it open.
    void browserThatClicks(const QString &action) { DesktopPlatform::setUrlOpenerForTesting(_browser.opener(action)); }

    // Finds the row by id so that tests do not depend on the order of the plans. An unknown id
    // gives -1, which purchase() ignores, so a mistyped id shows up as a purchase that never
    // starts.
    int rowOf(const QString &id) const
    {
        const QList<PlanTile> &tiles = _section->tiles()->tiles();
        for (int i = 0; i < tiles.size(); ++i)
            if (tiles.at(i).id == id)
                return i;
        return -1;
    }

    // Gives the id of the first marked tile, or an empty string when none is marked; a second
    // marked tile would go unnoticed here.
    QString currentTile() const
    {
        for (const PlanTile &tile : _section->tiles()->tiles())
            if (tile.current)
                return tile.id;
        return {};
    }

    // The order of the reads a load makes, as the service answered them.
    QStringList loadReads()
    {
        // Covers the calls recorded since the last reset() or clearCalls(). Only the two routes of
        // a load are kept, cut to their last part: "/rest/v1/plans" becomes "plans".
        QStringList reads;
        for (const QJsonValue &call : _server.calls()) {
            const QString route = call.toObject().value("route").toString();
            if (route == QLatin1String("/rest/v1/plans") || route == QLatin1String("/rest/v1/my_active_subscription"))
                reads << route.section('/', -1);
        }
        return reads;
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, so none runs without isolation or
    // without a server.
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
    }

    // Qt Test runs this before each data row as well as each plain test, so a plan bought in one
    // row of purchases() is gone in the next.
    void init()
    {
        _server.reset();
        _messages.clear();
        _styles.clear();
        // By default the payment page is opened and left alone; tests that need a click set their
        // own action afterwards.
        browserThatClicks(QString());
        // purchaseMessages() switches the locale and may stop halfway on a failed check, so each
        // test starts from a fixed one.
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
    }

    // Runs after failed tests too. The section goes before the client it works with, and the
    // client is taken out of the shared slot before it is destroyed, so the slot never points at a
    // dead object.
    void cleanup()
    {
        _section.reset();
        TestEnv::shareClient(nullptr);
        _client.reset();
        DesktopPlatform::setUrlOpenerForTesting({});
    }

    // --- rules -------------------------------------------------------------------------------

    void currentPlanId_data()
    {
        QTest::addColumn<QVariant>("subscription"); // null: none
        QTest::addColumn<QString>("id");            // empty: none
        QTest::newRow("no subscription") << QVariant() << "";
        // When both are given, the id inside the plan record wins over plan_id.
        QTest::newRow("plan record") << QVariant(M{{"plan", M{{"id", "pro"}}}, {"plan_id", "basic"}}) << "pro";
        QTest::newRow("numeric id") << QVariant(M{{"plan", M{{"id", 3}}}}) << "3";
        // The presence of a plan record decides, not its content: without an id in it the answer
        // is "none", with no step back to plan_id.
        QTest::newRow("plan record without id, plan_id ignored")
            << QVariant(M{{"plan", M{{"name", "Pro"}}}, {"plan_id", "pro"}}) << "";
        QTest::newRow("no plan record") << QVariant(M{{"plan_id", "basic"}}) << "basic";
        QTest::newRow("null plan is no record")
            << QVariant(M{{"plan", QVariant::fromValue(nullptr)}, {"plan_id", 7}}) << "7";
        QTest::newRow("no id at all") << QVariant(M{{"status", "active"}}) << "";
        QTest::newRow("empty id") << QVariant(M{{"plan", M{{"id", ""}}}}) << "";
    }
    void currentPlanId()
    {
        QFETCH(QVariant, subscription);
        QFETCH(QString, id);
        // An invalid QVariant is the table's way of writing "no subscription". Calling toMap() on
        // it would give an empty map instead, which is a subscription without fields and a
        // different case.
        const std::optional<QVariantMap> given =
            subscription.isValid() ? std::optional(subscription.toMap()) : std::nullopt;
        QCOMPARE(PlansSectionState::_currentPlanId(given).value_or(QStringLiteral("<none>")),
                 id.isEmpty() ? QStringLiteral("<none>") : id);
    }

    void prices_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 30.0 << "¥30";
        QTest::newRow("two decimals") << 19.9 << "¥19.90";
        QTest::newRow("cents") << 0.05 << "¥0.05";
        // Whether the price is whole is judged before rounding: 19.999 is not, so it keeps its two
        // decimals and reads "¥20.00", while 30.0 reads "¥30".
        QTest::newRow("rounds to cents") << 19.999 << "¥20.00";
        QTest::newRow("large") << 1680.0 << "¥1680";
    }
    void prices()
    {
        QFETCH(double, price);
        // QTEST compares with the named column of the current row, so "text" needs no QFETCH.
        QTEST(PlansSectionState::_formatPrice(price), "text");
    }

    void countLabels_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("integer") << QVariant(5) << "5";
        QTest::newRow("whole double") << QVariant(30.0) << "30";
        QTest::newRow("decimal rounds up") << QVariant(2.6) << "3";
        QTest::newRow("decimal rounds down") << QVariant(2.4) << "2";
        QTest::newRow("numeric text") << QVariant("8") << "8";
        QTest::newRow("decimal text") << QVariant("2.6") << "3";
        // Rounding -0.4 gives a negative zero in floating point, which would print as "-0" if
        // formatted directly.
        QTest::newRow("small negative is no -0") << QVariant(-0.4) << "0";
        // Text that is no number passes through unchanged, which is what lets a word such as
        // "unlimited" serve as a label.
        QTest::newRow("not a number") << QVariant("abc") << "abc";
        QTest::newRow("unlimited") << QVariant("unlimited") << "unlimited";
    }
    void countLabels()
    {
        QFETCH(QVariant, value);
        QTEST(PlansSectionState::_asCountLabel(value), "label");
    }

    void onlyTheBooleanFalseLeavesAPlanOut()
    {
        // A plain toBool() would also drop d, e and f, since the text "false", null and 0 all
        // convert to false. Only c, with a real boolean false, may go; a row without the key
        // stays.
        const QVariantList rows{M{{"id", "a"}, {"is_active", true}},
                                M{{"id", "b"}},
                                M{{"id", "c"}, {"is_active", false}},
                                M{{"id", "d"}, {"is_active", "false"}},
                                M{{"id", "e"}, {"is_active", QVariant::fromValue(nullptr)}},
                                M{{"id", "f"}, {"is_active", 0}}};
        QStringList kept;
        for (const QVariant &row : PlansSectionState::_activePlans(rows))
            kept << row.toMap().value("id").toString();
        // The comparison also fixes the order: the filter must keep the rows as they came.
        QCOMPARE(kept, (QStringList{"a", "b", "d", "e", "f"}));
    }

    void tiles_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("currentId"); // empty: none
        QTest::addColumn<bool>("free");
        QTest::addColumn<QString>("price");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("current");
        // One paid row under three different current ids, so that only the match between the ids
        // changes the outcome.
        const M paid{{"id", "basic"}, {"name", "Basic"}, {"price", 19.9}};
        QTest::newRow("paid") << paid << "" << false << "¥19.90" << Action::choose << false;
        QTest::newRow("paid, current") << paid << "basic" << false << "¥19.90" << Action::currentPlan << true;
        QTest::newRow("another plan is current") << paid << "pro" << false << "¥19.90" << Action::choose << false;
        QTest::newRow("price 0") << M{{"id", "free"}, {"price", 0}} << "" << true << "" << Action::freePlan << false;
        // Being current outranks being free for the action, while the free flag itself stays true
        // and the price text stays empty.
        QTest::newRow("free and current")
            << M{{"id", "free"}, {"price", 0}} << "free" << true << "" << Action::currentPlan << true;
        QTest::newRow("no price") << M{{"id", "x"}} << "" << true << "" << Action::freePlan << false;
        QTest::newRow("null price") << M{{"id", "x"}, {"price", QVariant::fromValue(nullptr)}} << "" << true << ""
                                    << Action::freePlan << false;
        // A price that cannot be read as a number counts like 0, so the tile becomes free and
        // cannot be bought.
        QTest::newRow("unreadable price")
            << M{{"id", "x"}, {"price", "soon"}} << "" << true << "" << Action::freePlan << false;
        QTest::newRow("negative price") << M{{"id", "x"}, {"price", -5}} << "" << true << "" << Action::freePlan
                                        << false;
        // Numeric text is read as a number, so "30" gives a paid tile with the same price text as
        // 30 would.
        QTest::newRow("price as text") << M{{"id", "x"}, {"price", "30"}} << "" << false << "¥30" << Action::choose
                                       << false;
        // No id and no current plan: never marked current.
        QTest::newRow("no id") << M{{"price", 9}} << "" << false << "¥9" << Action::choose << false;
    }
    void tiles()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, currentId);
        QFETCH(Action, action);
        // The empty string in the table means "no current plan" and must become nullopt; passed on
        // as a real id it could match a row without one.
        const PlanTile tile =
            PlanTile::fromRow(row, currentId.isEmpty() ? std::nullopt : std::optional<QString>(currentId));
        QTEST(tile.free, "free");
        QTEST(tile.priceText, "price");
        QTEST(tile.current, "current");
        QCOMPARE(tile.action(), action);
        // Only the choose action can be clicked, so free tiles and the current tile are both
        // inert.
        QCOMPARE(tile.actionable(), action == Action::choose);
    }

    void tileTexts()
    {
        // Numbers become text on the way in: id 4 reads "4", and 2.6 days are rounded to "3" as in
        // the count labels.
        const PlanTile full =
            PlanTile::fromRow({{"id", 4}, {"name", "Pro"}, {"max_devices", 5}, {"duration_days", 2.6}}, std::nullopt);
        QCOMPARE(full.id, QStringLiteral("4"));
        QVERIFY(!full.unnamed);
        QCOMPARE(full.name, QStringLiteral("Pro"));
        QCOMPARE(full.devices, QStringLiteral("5"));
        QCOMPARE(full.duration, QStringLiteral("3"));
        // A null field and a missing one are treated alike: max_devices is null here and
        // duration_days is absent, and both give nullopt instead of "0" or an empty label.
        const PlanTile bare = PlanTile::fromRow({{"max_devices", QVariant::fromValue(nullptr)}}, std::nullopt);
        QVERIFY(bare.unnamed);
        QCOMPARE(bare.id, QString());
        QCOMPARE(bare.devices, std::nullopt);
        QCOMPARE(bare.duration, std::nullopt);
    }

    // The messages come from the console's texts, in the language of the moment they end.
    void purchaseMessages_data()
    {
        QTest::addColumn<QVariantMap>("result");
        QTest::addColumn<QString>("key"); // empty: the result's own message
        QTest::addColumn<QString>("style");
        QTest::newRow("paid") << M{{"status", "paid"}} << "consolePaymentReceived"
                              << "success";
        QTest::newRow("pending") << M{{"status", "pending"}} << "consolePaymentPending"
                                 << "info";
        // The one row whose result brings its own words; they are shown as they are, in both
        // languages.
        QTest::newRow("failed with a message") << M{{"status", "failed"}, {"message", "Checkout failed (502)."}} << ""
                                               << "error";
        // This status and the two below have no text of their own and share the generic error.
        QTest::newRow("cancelled") << M{{"status", "cancelled"}} << "consoleGenericError"
                                   << "error";
        QTest::newRow("refunded") << M{{"status", "refunded"}} << "consoleGenericError"
                                  << "error";
        QTest::newRow("unknown") << M{{"status", "unknown"}} << "consoleGenericError"
                                 << "error";
    }
    void purchaseMessages()
    {
        QFETCH(QVariantMap, result);
        QFETCH(QString, key);
        for (const QString &locale : {QStringLiteral("en"), QStringLiteral("zh")}) {
            MyAppState::instance()->setLocale(locale);
            // _checkoutTexts() is called anew after each setLocale(), and text() reads the
            // expected words under the same locale, so texts kept from the first round would fail
            // in the second.
            const CheckoutOutcome outcome = CheckoutFlow::outcomeOf(result, PlansSectionState::_checkoutTexts());
            QCOMPARE(outcome.text, key.isEmpty() ? result.value("message").toString() : text(qPrintable(key)));
            QTEST(outcome.style, "style");
            // Only "paid" may set the flag; a pending order has no error style either, but does
            // not count as paid.
            QCOMPARE(outcome.paid, result.value("status") == QLatin1String("paid"));
        }
    }

    // --- against the service -----------------------------------------------------------------

    void demoSeesItsPlansWithProQuarterlyCurrent()
    {
        // A slow plan read shows that the subscription is read only after it.
        _server.fault({{"path", "/rest/v1/plans"}, {"delay_ms", 300}, {"times", 1}});
        PlansSectionState *section = open(QStringLiteral("demo@tarvolix.test"));
        // The plan read is held back by 300 ms, so two reads sent together would be answered with
        // the subscription first and this order would fail.
        QCOMPARE(loadReads(), (QStringList{"plans", "my_active_subscription"}));
        QStringList ids, prices;
        for (const PlanTile &tile : section->tiles()->tiles()) {
            ids << tile.id;
            prices << tile.priceText;
        }
        QCOMPARE(ids, (QStringList{"free", "basic-monthly", "pro-quarterly", "ultimate-yearly"})); // no weekly-pass
        // The free plan has an empty price text, and ¥168 shows no decimals because it is whole.
        QCOMPARE(prices, (QStringList{"", "¥19.90", "¥49.90", "¥168"}));
        QCOMPARE(currentTile(), QStringLiteral("pro-quarterly"));
        const PlanTile &free = section->tiles()->tiles().at(0);
        QVERIFY(free.free);
        QCOMPARE(free.action(), Action::freePlan);
        QVERIFY(!free.actionable());
        const PlanTile &pro = section->tiles()->tiles().at(2);
        QCOMPARE(pro.action(), Action::currentPlan);
        QCOMPARE(pro.devices, QStringLiteral("5"));
        QCOMPARE(pro.duration, QStringLiteral("90"));
        QVERIFY(section->showsPaymentNotice());
        QVERIFY(_messages.isEmpty());
    }

    void aFailingBackendLeavesTheListEmpty()
    {
        // Only the plan route fails, so the check on the subscription below shows that the load
        // goes on after the error.
        _server.fault({{"path", "/rest/v1/plans"}, {"status", 500}});
        PlansSectionState *section = open(QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(section->tiles()->count(), 0);
        // With no tiles there is nothing to pay for, so the payment notice is hidden as well.
        QVERIFY(!section->showsPaymentNotice());
        QVERIFY(section->subscription().has_value()); // the subscription still came
        QVERIFY(_messages.isEmpty());
    }

    void purchases_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("key"); // empty: the service's own message
        QTest::addColumn<QString>("style");
        QTest::newRow("paid") << "pay" << QJsonObject() << "consolePaymentReceived"
                              << "success";
        QTest::newRow("cancelled") << "cancel" << QJsonObject() << "consoleGenericError"
                                   << "error";
        // Nobody acts on the page, so the order is still open when the watch runs out and the
        // purchase ends as pending, not as an error.
        QTest::newRow("left open") << "" << QJsonObject() << "consolePaymentPending"
                                   << "info";
        // The page would pay, but the checkout request itself is refused, so that click never
        // matters.
        QTest::newRow("checkout fails") << "pay"
                                        << QJsonObject{{"path", "/functions/v1/create-checkout"}, {"status", 502}} << ""
                                        << "error";
    }
    void purchases()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, key);
        QFETCH(QString, style);
        if (!fault.isEmpty())
            _server.fault(fault);
        browserThatClicks(action);
        // This account starts without a current plan, so a mark seen later can only come from the
        // purchase.
        PlansSectionState *section = open(QStringLiteral("free@tarvolix.test"));
        // Must follow open(), which sets 20 seconds. With 600 ms the left-open row ends quickly.
        if (action.isEmpty())
            SubscriptionService::setOrderWatchForTesting(600ms, 100ms);
        QCOMPARE(currentTile(), QString());
        // Both spies are created after the first load, so they count only what the purchase
        // causes.
        QSignalSpy loading(section, &PlansSectionState::loadingChanged);
        QSignalSpy busy(section, &PlansSectionState::busyChanged);
        // Forgets the reads of the first load; loadReads() further down then lists only those of
        // the reload.
        _server.clearCalls();
        const int basic = rowOf(QStringLiteral("basic-monthly"));
        section->purchase(basic);
        // Checked without returning to the event loop: the busy mark must be set before purchase()
        // returns.
        QCOMPARE(section->busyPlanId(), QStringLiteral("basic-monthly"));
        QVERIFY(section->tiles()->data(section->tiles()->index(basic), PlansSectionModel::BusyRole).toBool());
        // The limit is given explicitly because the default of five seconds is shorter than the
        // 20-second order watch.
        QTRY_COMPARE_WITH_TIMEOUT(_messages.size(), 1, 20000);
        QCOMPARE(_messages.first(), key.isEmpty() ? QStringLiteral("Checkout failed (502).") : text(qPrintable(key)));
        QCOMPARE(_styles, QStringList{style});
        QCOMPARE(section->busyPlanId(), QString());
        // Exactly two changes: busy when the purchase starts, idle when it ends.
        QCOMPARE(busy.size(), 2);
        if (action == QLatin1String("pay") && fault.isEmpty()) {
            // Loaded again (through the loading state), and the mark follows the new plan.
            QTRY_VERIFY(!section->loading());
            // Again one change into the loading state and one out of it; a third would mean a
            // second reload.
            QCOMPARE(loading.size(), 2);
            QCOMPARE(loadReads(), (QStringList{"plans", "my_active_subscription"}));
            QCOMPARE(currentTile(), QStringLiteral("basic-monthly"));
            QCOMPARE(section->tiles()->tiles().at(basic).action(), Action::currentPlan);
        } else {
            // Nothing signals that a reload will not come, so the test gives an unwanted one time
            // to appear before it counts zero.
            QTest::qWait(200);
            QCOMPARE(loading.size(), 0);
            QCOMPARE(currentTile(), QString());
        }
    }

    // Nothing to buy on a free or the current tile: no checkout is asked for.
    void freeAndCurrentTilesAreNotBought()
    {
        // The page is set to pay, so a checkout started by mistake would go through and leave a
        // message as well as a recorded call.
        browserThatClicks(QStringLiteral("pay"));
        PlansSectionState *section = open(QStringLiteral("demo@tarvolix.test"));
        _server.clearCalls();
        section->purchase(rowOf(QStringLiteral("free")));
        section->purchase(rowOf(QStringLiteral("pro-quarterly")));
        // Rows outside the list, below and above, must be ignored without reading a tile.
        section->purchase(-1);
        section->purchase(99);
        QCOMPARE(section->busyPlanId(), QString());
        // A checkout request would be sent asynchronously, so its absence means something only
        // after a short wait.
        QTest::qWait(300);
        QVERIFY(_server.callsTo(QStringLiteral("/functions/v1/create-checkout")).isEmpty());
        QVERIFY(_messages.isEmpty());
    }

    void aSecondPurchaseTakesTheBusyMark()
    {
        PlansSectionState *section = open(QStringLiteral("free@tarvolix.test"));
        SubscriptionService::setOrderWatchForTesting(1500ms, 100ms); // nobody pays: both end pending
        section->purchase(rowOf(QStringLiteral("basic-monthly")));
        // Lets the first purchase get under way, yet stays far below its 1500 ms watch, so the two
        // overlap.
        QTest::qWait(300);
        section->purchase(rowOf(QStringLiteral("ultimate-yearly")));
        // The section keeps one busy id, so the later purchase takes the mark over and the first
        // row loses it while its order is still being watched.
        QCOMPARE(section->busyPlanId(), QStringLiteral("ultimate-yearly"));
        const PlansSectionModel *tiles = section->tiles();
        QVERIFY(
            tiles->data(tiles->index(rowOf(QStringLiteral("ultimate-yearly"))), PlansSectionModel::BusyRole).toBool());
        QVERIFY(
            !tiles->data(tiles->index(rowOf(QStringLiteral("basic-monthly"))), PlansSectionModel::BusyRole).toBool());
        // Losing the mark does not end the first purchase: both still report their result.
        QTRY_COMPARE(_messages.size(), 2);
        QCOMPARE(section->busyPlanId(), QString());
    }

    void leavingDuringAPurchaseShowsNothing()
    {
        browserThatClicks(QStringLiteral("pay"));
        PlansSectionState *section = open(QStringLiteral("free@tarvolix.test"));
        section->purchase(rowOf(QStringLiteral("basic-monthly")));
        // Destroys the section in the middle of the purchase, so the local pointer must not be
        // used from here on. The client stays alive until cleanup(), because the order watch is
        // still running.
        _section.reset();
        QTest::qWait(1500); // the order watch runs on and its result is dropped
        QVERIFY(_messages.isEmpty());
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestConsolePlans)
#include "tst_console_plans.moc"
