// The console's plans section: its rules for plan rows and subscriptions, and its load and
// purchases against the development service and its checkout page.
#include "backend/backend_client.h"
#include "checkout_browser.h"
#include "l10n/my_app_state.h"
#include "test_env.h"
#include "screen_messages.h"
#include "platform/desktop_platform.h"
#include "screens/console/sections/plans_section.h"
#include "services/plan_values.h"
#include "services/subscription_service.h"

#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using M = QVariantMap;

// The rule tests feed rows to Plan, PlanOffer, PlanListModel and CheckoutFlow directly. The
// service tests call open() for a loaded section, let _browser play the user at the payment page,
// and read the result from the tiles and from the recorded messages and styles. The order watch,
// the URL opener, the shared client and the language are global, so they are set anew by init() or
// open() where a test depends on them.
class TestConsolePlans : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Has to stay below _env, whose startServer() it calls while the members are being initialised
    // in order.
    DevServer &_server = _env.startServer();
    std::unique_ptr<BackendClient> _client;
    std::unique_ptr<PlansSectionState> _section;
    QStringList _messages;
    // Filled together with _messages, so a test can check that an outcome was shown in the right
    // tone as well as the right words.
    QStringList _styles;
    // Its opener is installed globally in DesktopPlatform, so cleanup() takes it out again after
    // each test.
    CheckoutBrowser _browser;

    // Reads the text in the language of the moment. purchaseMessages() depends on this when it
    // switches the language inside its loop.
    static QString text(const char *key) { return MyAppState::instance()->text(QString::fromLatin1(key)); }

    // Signed in as `email` (none: signed out), the section created and loaded.
    PlansSectionState *open(const QString &email)
    {
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
        // The first value is how long an order is waited for. It is set on each open(), so a test
        // that wants the wait to run out sooner must set its own value after calling open().
        SubscriptionService::setOrderWatchForTesting(20s, 100ms);
        _section = std::make_unique<PlansSectionState>();
        // Connected before start(), so that messages sent during the load are recorded as well.
        recordMessages(_section.get(), this, _messages, &_styles);
        _section->start();
        // On failure QTRY_VERIFY leaves the enclosing function with a plain return, which does not
        // compile in one that returns a pointer. The lambda gives it a void function to leave;
        // open() itself then carries on with the failure recorded.
        [&] { QTRY_VERIFY(!_section->loading()); }();
        return _section.get();
    }

    // The user at the payment page: "pay", "fail", "cancel", or "" to leave it open.
    void browserThatClicks(const QString &action) { DesktopPlatform::setUrlOpenerForTesting(_browser.opener(action)); }

    // Finds a tile by its plan id, so the tests do not depend on the order of the rows. An unknown
    // id gives -1, which purchase() ignores, as freeAndCurrentTilesAreNotBought() checks.
    int rowOf(const QString &id) const
    {
        const QList<Plan> &tiles = _section->tiles()->plans();
        for (int i = 0; i < tiles.size(); ++i)
            if (tiles.at(i).id == id)
                return i;
        return -1;
    }

    // Gives the id of the first tile marked as current, or an empty string when none is marked.
    QString currentTile() const
    {
        const PlanListModel *tiles = _section->tiles();
        for (int i = 0; i < tiles->count(); ++i)
            if (tiles->isCurrent(i))
                return tiles->plans().at(i).id;
        return {};
    }

    // Asks the model by role, as a view does, so it checks the mark on the tile itself and not
    // only the section's busyPlanId().
    bool busyRow(int row) const
    {
        const PlanListModel *tiles = _section->tiles();
        return tiles->data(tiles->index(row), PlanListModel::BusyRole).toBool();
    }

    // The order of the reads a load makes, as the service answered them.
    QStringList loadReads()
    {
        QStringList reads;
        // Keeps only the two reads that matter and cuts each route to its last part, so
        // "/rest/v1/plans" becomes "plans". Other calls, such as the checkout's, do not disturb
        // the comparison.
        for (const QJsonValue &call : _server.calls()) {
            const QString route = call.toObject().value("route").toString();
            if (route == QLatin1String("/rest/v1/plans") || route == QLatin1String("/rest/v1/my_active_subscription"))
                reads << route.section('/', -1);
        }
        return reads;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here stops the whole run, so the tests below can take a ready service for
        // granted.
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
    }

    void init()
    {
        _server.reset();
        _messages.clear();
        _styles.clear();
        // Installs an opener that leaves the page open, so a test that chooses no action of its
        // own still does not fall back on an earlier one.
        browserThatClicks(QString());
        // Tests may change the language, as purchaseMessages() does, so each one starts from the
        // same one.
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
    }

    void cleanup()
    {
        // The section goes before the client it uses, and the client is no longer shared by the
        // time it is destroyed. Clearing the opener last ends the use of _browser.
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
        // Both ids are given, and the one in the plan record wins.
        QTest::newRow("plan record") << QVariant(M{{"plan", M{{"id", "pro"}}}, {"plan_id", "basic"}}) << "pro";
        QTest::newRow("numeric id") << QVariant(M{{"plan", M{{"id", 3}}}}) << "3";
        // Once there is a plan record, plan_id is not consulted, even if the record has no id.
        // This differs from the device limit, where the row does fill in for the plan.
        QTest::newRow("plan record without id, plan_id ignored")
            << QVariant(M{{"plan", M{{"name", "Pro"}}}, {"plan_id", "pro"}}) << "";
        QTest::newRow("no plan record") << QVariant(M{{"plan_id", "basic"}}) << "basic";
        // This is how a JSON null arrives in a QVariant: valid, but holding nullptr. It has to
        // count as no record at all, or the rule above would hide plan_id.
        QTest::newRow("null plan is no record")
            << QVariant(M{{"plan", QVariant::fromValue(nullptr)}, {"plan_id", 7}}) << "7";
        QTest::newRow("no id at all") << QVariant(M{{"status", "active"}}) << "";
        // An empty id counts as none. If it were kept, it could match a tile whose row has no id,
        // because that tile's id is empty too.
        QTest::newRow("empty id") << QVariant(M{{"plan", M{{"id", ""}}}}) << "";
    }
    void currentPlanId()
    {
        QFETCH(QVariant, subscription);
        QFETCH(QString, id);
        // An invalid QVariant in the table means there is no subscription, which is not the same
        // as a subscription with nothing in it.
        const std::optional<QVariantMap> given =
            subscription.isValid() ? std::optional(subscription.toMap()) : std::nullopt;
        const std::optional<QString> planId = given ? SubscriptionSummary::of(*given).planId : std::nullopt;
        QCOMPARE(planId.value_or(QStringLiteral("<none>")), id.isEmpty() ? QStringLiteral("<none>") : id);
    }

    void prices_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("text");
        // A whole price is shown without decimals; any other gets two.
        QTest::newRow("whole") << 30.0 << "¥30";
        QTest::newRow("two decimals") << 19.9 << "¥19.90";
        QTest::newRow("cents") << 0.05 << "¥0.05";
        // Whether the price is whole is judged before rounding. 19.999 is not, so it keeps its two
        // decimals and reads ¥20.00, not ¥20.
        QTest::newRow("rounds to cents") << 19.999 << "¥20.00";
        // Thousands are not separated.
        QTest::newRow("large") << 1680.0 << "¥1680";
    }
    void prices()
    {
        QFETCH(double, price);
        Plan plan;
        plan.price = price;
        QTEST(plan.consolePrice(), "text");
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
        // Text is read as a number and then rounded to the nearest, so "2.6" gives 3. The
        // overview's device limit is stricter and takes only whole integers from text.
        QTest::newRow("decimal text") << QVariant("2.6") << "3";
        // Rounding -0.4 gives a negative zero in floating point, which would be printed as "-0" if
        // it were not caught.
        QTest::newRow("small negative is no -0") << QVariant(-0.4) << "0";
        // Text that is no number passes through unchanged, which is also how "unlimited" in the
        // next row gets to the tile.
        QTest::newRow("not a number") << QVariant("abc") << "abc";
        QTest::newRow("unlimited") << QVariant("unlimited") << "unlimited";
    }
    void countLabels()
    {
        QFETCH(QVariant, value);
        QTEST(PlanValues::countLabel(value), "label");
    }

    void onlyTheBooleanFalseLeavesAPlanOut()
    {
        // QVariant's own conversion would make the text "false", a null and 0 all false. Those
        // rows must stay, so the type has to be checked and not only the value; a missing flag
        // also keeps the plan.
        const QVariantList rows{M{{"id", "a"}, {"is_active", true}},
                                M{{"id", "b"}},
                                M{{"id", "c"}, {"is_active", false}},
                                M{{"id", "d"}, {"is_active", "false"}},
                                M{{"id", "e"}, {"is_active", QVariant::fromValue(nullptr)}},
                                M{{"id", "f"}, {"is_active", 0}}};
        QStringList kept;
        for (const QVariant &row : rows)
            if (PlanOffer::fromRow(row.toMap()).active)
                kept << row.toMap().value("id").toString();
        QCOMPARE(kept, (QStringList{"a", "b", "d", "e", "f"}));
    }

    // The button's kind follows from the tile: current wins, then free, else a purchase.
    void tiles_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("currentId"); // empty: none
        QTest::addColumn<bool>("free");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("current");
        const M paid{{"id", "basic"}, {"name", "Basic"}, {"price", 19.9}};
        QTest::newRow("paid") << paid << "" << false << "¥19.90" << false;
        QTest::newRow("paid, current") << paid << "basic" << false << "¥19.90" << true;
        QTest::newRow("another plan is current") << paid << "pro" << false << "¥19.90" << false;
        QTest::newRow("price 0") << M{{"id", "free"}, {"price", 0}} << "" << true << "" << false;
        // Free and current can both be true of one tile; the model reports them separately.
        QTest::newRow("free and current") << M{{"id", "free"}, {"price", 0}} << "free" << true << "" << true;
        // The tile's name already says "Free": its price is the number, not the word again.
        QTest::newRow("named Free") << M{{"id", "free"}, {"name", "Free"}, {"price", 0}} << "" << true << "¥0" << false;
        // Both the English and the Chinese word are recognised while the language is zh, so the
        // check does not go by the current language alone.
        QTest::newRow("named 免费") << M{{"id", "free"}, {"name", "免费"}, {"price", 0}} << "" << true << "¥0" << false;
        // A missing, null, unreadable or negative price comes out like price 0: the tile is free
        // and has no price text, so nothing can be bought at a price that could not be read.
        QTest::newRow("no price") << M{{"id", "x"}} << "" << true << "" << false;
        QTest::newRow("null price") << M{{"id", "x"}, {"price", QVariant::fromValue(nullptr)}} << "" << true << ""
                                    << false;
        QTest::newRow("unreadable price") << M{{"id", "x"}, {"price", "soon"}} << "" << true << "" << false;
        QTest::newRow("negative price") << M{{"id", "x"}, {"price", -5}} << "" << true << "" << false;
        // Text that is a number does count as a price, so this plan is for sale at ¥30.
        QTest::newRow("price as text") << M{{"id", "x"}, {"price", "30"}} << "" << false << "¥30" << false;
        // No id and no current plan: never marked current.
        QTest::newRow("no id") << M{{"price", 9}} << "" << false << "¥9" << false;
    }
    void tiles()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, currentId);
        PlanListModel model;
        model.setPlans({Plan::fromRow(row)});
        // The empty cell is turned into nullopt and not passed on as an empty id, which could
        // equal the empty id of a row without one.
        model.setCurrentId(currentId.isEmpty() ? std::nullopt : std::optional<QString>(currentId));
        // Read back through the model's roles, so the test covers what a view receives.
        const Plan plan = model.data(model.index(0), PlanListModel::PlanRole).value<Plan>();
        QTEST(plan.isFree(), "free");
        QTEST(plan.consolePrice(), "price");
        QTEST(model.data(model.index(0), PlanListModel::CurrentRole).toBool(), "current");
    }

    void tileTexts()
    {
        // The numeric id becomes the text "4", and 2.6 days is rounded to "3" by the same rule as
        // in countLabels().
        const Plan full = Plan::fromRow({{"id", 4}, {"name", "Pro"}, {"max_devices", 5}, {"duration_days", 2.6}});
        QCOMPARE(full.id, QStringLiteral("4"));
        QVERIFY(!full.unnamed);
        QCOMPARE(full.name, QStringLiteral("Pro"));
        QCOMPARE(full.devicesLabel, QStringLiteral("5"));
        QCOMPARE(full.durationLabel, QStringLiteral("3"));
        // One value is null and the other is absent, and both must give no label at all instead of
        // a "0" that would read as a real limit.
        const Plan bare = Plan::fromRow({{"max_devices", QVariant::fromValue(nullptr)}});
        QVERIFY(bare.unnamed);
        QCOMPARE(bare.id, QString());
        QCOMPARE(bare.devicesLabel, std::nullopt);
        QCOMPARE(bare.durationLabel, std::nullopt);
    }

    // The messages come from the console's texts, in the language of the moment they end; a
    // cancellation is told apart from a failure.
    void purchaseMessages_data()
    {
        QTest::addColumn<int>("status");
        // The enums are stored as plain ints and cast back in the test. -1 lies below the values
        // of Kind, so a check for >= 0 is enough to tell that a failure is present.
        QTest::addColumn<int>("failure"); // -1: none
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("style");
        const int none = -1;
        QTest::newRow("paid") << int(OrderStatus::paid) << none << "consolePaymentReceived"
                              << "success";
        QTest::newRow("pending") << int(OrderStatus::pending) << none << "consolePaymentPending"
                                 << "info";
        QTest::newRow("cancelled") << int(OrderStatus::cancelled) << none << "consolePaymentCancelled"
                                   << "info";
        QTest::newRow("stopped waiting") << int(OrderStatus::stopped) << none << "checkoutStopped"
                                         << "info";
        // A failed order without a CheckoutFailure gets the general error text. In the rows
        // further down the kind of failure picks a more precise one.
        QTest::newRow("declined") << int(OrderStatus::failed) << none << "consoleGenericError"
                                  << "error";
        QTest::newRow("refunded") << int(OrderStatus::refunded) << none << "consoleGenericError"
                                  << "error";
        QTest::newRow("checkout refused")
            << int(OrderStatus::failed) << int(CheckoutFailure::Kind::refused) << "checkoutFailed"
            << "error";
        QTest::newRow("checkout not set up")
            << int(OrderStatus::failed) << int(CheckoutFailure::Kind::unavailable) << "checkoutUnavailable"
            << "error";
        QTest::newRow("no answer") << int(OrderStatus::failed) << int(CheckoutFailure::Kind::unreachable)
                                   << "authUnreachable"
                                   << "error";
    }
    void purchaseMessages()
    {
        QFETCH(int, status);
        QFETCH(int, failure);
        QFETCH(QString, key);
        PurchaseResult result{OrderStatus(status), std::nullopt, {}};
        // The detail "HTTP 502" is planted so that the check in the loop can show it does not get
        // into the text the user sees.
        if (failure >= 0)
            result.failure = CheckoutFailure{CheckoutFailure::Kind(failure), QStringLiteral("HTTP 502"), {}};
        // The same result is turned into an outcome once in each language, with the texts fetched
        // anew, so wording kept from the first round would be noticed in the second.
        for (const QString &locale : {QStringLiteral("en"), QStringLiteral("zh")}) {
            MyAppState::instance()->setLocale(locale);
            const CheckoutOutcome outcome = CheckoutFlow::outcomeOf(result, PlansSectionState::_checkoutTexts());
            QCOMPARE(outcome.text, text(qPrintable(key)));
            QVERIFY(!outcome.text.contains(QStringLiteral("502")));
            QTEST(styleName(outcome.style), "style");
            // Only a paid order counts as paid. A pending one does not, although it is no error
            // either.
            QCOMPARE(outcome.paid, OrderStatus(status) == OrderStatus::paid);
        }
    }

    // --- against the service -----------------------------------------------------------------

    void demoSeesItsPlansWithProQuarterlyCurrent()
    {
        // A slow plan read shows that the subscription is read only after it.
        _server.fault({{"path", "/rest/v1/plans"}, {"delay_ms", 300}, {"times", 1}});
        PlansSectionState *section = open(QStringLiteral("demo@tarvolix.test"));
        // If the two reads were sent together, the delayed plans would not come first here.
        QCOMPARE(loadReads(), (QStringList{"plans", "my_active_subscription"}));
        QStringList ids, prices;
        for (const Plan &tile : section->tiles()->plans()) {
            ids << tile.id;
            prices << tile.consolePrice();
        }
        // The order of the tiles is compared as well as their ids, so sorting is covered by this
        // check.
        QCOMPARE(ids, (QStringList{"free", "basic-monthly", "pro-quarterly", "ultimate-yearly"})); // no weekly-pass
        QCOMPARE(prices, (QStringList{"¥0", "¥19.90", "¥49.90", "¥168"})); // "Free" is already the name
        QCOMPARE(currentTile(), QStringLiteral("pro-quarterly"));
        QVERIFY(section->tiles()->plans().at(0).isFree());
        const Plan &pro = section->tiles()->plans().at(2);
        QCOMPARE(pro.devicesLabel, QStringLiteral("5"));
        QCOMPARE(pro.durationLabel, QStringLiteral("90"));
        // Checkout works here, so nothing says it is unavailable.
        QVERIFY(!section->unavailable());
        QVERIFY(!section->showsPaymentNotice());
        QVERIFY(_messages.isEmpty());
    }

    // A plan read that fails is said as such (never "no plans"), and the retry reads again.
    void aFailedReadIsUnavailableUntilARetry_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("500") << QJsonObject{{"path", "/rest/v1/plans"}, {"status", 500}, {"times", 1}};
        // Unlike its neighbours this fault has no `times`, so it is not used up by the first
        // request and lasts until clearFaults().
        QTest::newRow("dropped connection") << QJsonObject{{"path", "/rest/v1/plans"}, {"drop", true}};
        // The status says success, so the failure can only be noticed while reading the body.
        QTest::newRow("malformed answer")
            << QJsonObject{{"path", "/rest/v1/plans"}, {"status", 200}, {"body", "not json"}, {"times", 1}};
    }
    void aFailedReadIsUnavailableUntilARetry()
    {
        QFETCH(QJsonObject, fault);
        _server.fault(fault);
        PlansSectionState *section = open(QStringLiteral("demo@tarvolix.test"));
        QVERIFY(section->unavailable());
        QCOMPARE(section->tiles()->count(), 0);
        // Plans that cannot be read say nothing about the checkout, so the payment notice has to
        // stay hidden.
        QVERIFY(!section->showsPaymentNotice());
        QVERIFY(section->subscription().has_value()); // the subscription still came
        QVERIFY(_messages.isEmpty());
        _server.clearFaults(); // the service is back
        section->retry();
        QTRY_VERIFY(!section->loading());
        QVERIFY(!section->unavailable());
        // The retry must replace the empty list with the full one and mark the current plan again,
        // not just clear the unavailable state.
        QCOMPARE(section->tiles()->count(), 4);
        QCOMPARE(currentTile(), QStringLiteral("pro-quarterly"));
    }

    void aStoppedServiceIsUnavailable()
    {
        // A service of its own is started and stopped here, so the shared one keeps running for
        // the other tests.
        auto stopped = std::make_unique<DevServer>();
        QVERIFY(stopped->isReady());
        // The address and key are taken while the service is still up. After the reset below,
        // nothing answers at that address.
        _client = std::make_unique<BackendClient>(stopped->directUrl(), stopped->anonKey());
        stopped.reset();
        TestEnv::shareClient(_client.get());
        _section = std::make_unique<PlansSectionState>();
        _section->start();
        // Allows far more than the five seconds QTRY_VERIFY waits by default, because a failed
        // connection may take a while to be reported.
        QTRY_VERIFY_WITH_TIMEOUT(!_section->loading(), 30000);
        QVERIFY(_section->unavailable());
        QCOMPARE(_section->tiles()->count(), 0);
    }

    void purchases_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("key"); // empty: the service's own message
        QTest::addColumn<QString>("style");
        QTest::newRow("paid") << "pay" << QJsonObject() << "consolePaymentReceived"
                              << "success";
        QTest::newRow("cancelled") << "cancel" << QJsonObject() << "consolePaymentCancelled"
                                   << "info";
        // Nobody clicks anything, so the wait runs out and the order is reported as pending, not
        // as failed.
        QTest::newRow("left open") << "" << QJsonObject() << "consolePaymentPending"
                                   << "info";
        // The status and the service's words go to the log only.
        QTest::newRow("checkout fails") << "pay"
                                        << QJsonObject{{"path", "/functions/v1/create-checkout"}, {"status", 502}}
                                        << "checkoutFailed"
                                        << "error";
        QTest::newRow("checkout not deployed")
            << "pay"
            << QJsonObject{{"path", "/functions/v1/create-checkout"},
                           {"status", 404},
                           {"body", "{\"message\":\"Deploy the create-checkout function\"}"}}
            << "checkoutUnavailable"
            << "error";
    }
    void purchases()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, key);
        QFETCH(QString, style);
        // Set before open(), but it matches only the checkout function, so the load is not
        // affected.
        if (!fault.isEmpty())
            _server.fault(fault);
        browserThatClicks(action);
        PlansSectionState *section = open(QStringLiteral("free@tarvolix.test"));
        // Has to come after open(), which sets 20 s. With 600 ms the unpaid order ends as pending
        // well inside the time allowed for the message below.
        if (action.isEmpty())
            SubscriptionService::setOrderWatchForTesting(600ms, 100ms);
        QCOMPARE(currentTile(), QString());
        // The spies are created after the load and the call list is cleared, so the counts below
        // belong to the purchase alone.
        QSignalSpy loading(section, &PlansSectionState::loadingChanged);
        QSignalSpy busy(section, &PlansSectionState::busyChanged);
        _server.clearCalls();
        const int basic = rowOf(QStringLiteral("basic-monthly"));
        section->purchase(basic);
        // The mark is set before purchase() returns, so a tile shows as busy without waiting for
        // the service.
        QCOMPARE(section->busyPlanId(), QStringLiteral("basic-monthly"));
        QVERIFY(busyRow(basic));
        QTRY_COMPARE_WITH_TIMEOUT(_messages.size(), 1, 20000);
        QCOMPARE(_messages.first(), text(qPrintable(key)));
        // The notice that checkout is unavailable only after a checkout found it so.
        QCOMPARE(section->showsPaymentNotice(), key == QLatin1String("checkoutUnavailable"));
        QCOMPARE(_styles, QStringList{style});
        QCOMPARE(section->busyPlanId(), QString());
        // Once when the plan becomes busy and once when the mark is taken away, also when the
        // checkout fails.
        QCOMPARE(busy.size(), 2);
        if (action == QLatin1String("pay") && fault.isEmpty()) {
            // Loaded again (through the loading state), and the mark follows the new plan.
            QTRY_VERIFY(!section->loading());
            // One change into loading and one out of it, which makes a single reload.
            QCOMPARE(loading.size(), 2);
            QCOMPARE(loadReads(), (QStringList{"plans", "my_active_subscription"}));
            QCOMPARE(currentTile(), QStringLiteral("basic-monthly"));
            QVERIFY(section->tiles()->isCurrent(basic));
        } else {
            // That no reload happens can only be shown by giving it time to start. An order that
            // was not paid changes nothing, so the tiles stay as they were.
            QTest::qWait(200);
            QCOMPARE(loading.size(), 0);
            QCOMPARE(currentTile(), QString());
        }
    }

    // Nothing to buy on a free or the current tile: no checkout is asked for.
    void freeAndCurrentTilesAreNotBought()
    {
        // The page would pay at once, so a purchase that slipped through would leave a checkout
        // call and a message behind.
        browserThatClicks(QStringLiteral("pay"));
        PlansSectionState *section = open(QStringLiteral("demo@tarvolix.test"));
        _server.clearCalls();
        section->purchase(rowOf(QStringLiteral("free")));
        section->purchase(rowOf(QStringLiteral("pro-quarterly")));
        // Rows outside the list, below and above, must be ignored and not used as an index.
        section->purchase(-1);
        section->purchase(99);
        QCOMPARE(section->busyPlanId(), QString());
        QTest::qWait(300);
        QVERIFY(_server.callsTo(QStringLiteral("/functions/v1/create-checkout")).isEmpty());
        QVERIFY(_messages.isEmpty());
    }

    void aSecondPurchaseTakesTheBusyMark()
    {
        PlansSectionState *section = open(QStringLiteral("free@tarvolix.test"));
        SubscriptionService::setOrderWatchForTesting(1500ms, 100ms); // nobody pays: both end pending
        section->purchase(rowOf(QStringLiteral("basic-monthly")));
        // Gives the first checkout time to get under way, so the second purchase really overlaps
        // it.
        QTest::qWait(300);
        section->purchase(rowOf(QStringLiteral("ultimate-yearly")));
        // Only one plan is marked at a time, and the mark moves to the latest purchase while the
        // earlier one goes on in the background.
        QCOMPARE(section->busyPlanId(), QStringLiteral("ultimate-yearly"));
        QVERIFY(busyRow(rowOf(QStringLiteral("ultimate-yearly"))));
        QVERIFY(!busyRow(rowOf(QStringLiteral("basic-monthly"))));
        // The earlier purchase is not dropped: each of the two reports its own end, and after both
        // the mark is gone.
        QTRY_COMPARE(_messages.size(), 2);
        QCOMPARE(section->busyPlanId(), QString());
    }

    // The wait can be given up and the page opened again meanwhile; giving up is not a failure.
    void theWaitCanBeReopenedAndStopped()
    {
        int opened = 0;
        // Counts the openings and clicks nothing, so the order stays unpaid and the wait lasts
        // until the test ends it. Returning true reports the page as opened.
        DesktopPlatform::setUrlOpenerForTesting([&opened](const QUrl &) {
            ++opened;
            return true;
        });
        PlansSectionState *section = open(QStringLiteral("free@tarvolix.test"));
        section->purchase(rowOf(QStringLiteral("basic-monthly")));
        QTRY_VERIFY(section->checkout()->waiting());
        QCOMPARE(opened, 1);
        section->checkout()->reopen();
        // Reopening shows the page once more within the same wait; it does not start another
        // purchase.
        QCOMPARE(opened, 2);
        section->checkout()->cancel();
        // The wait ends as soon as cancel() returns, while the message may come a little later and
        // is therefore waited for.
        QVERIFY(!section->checkout()->waiting());
        QTRY_COMPARE(_messages.size(), 1);
        QCOMPARE(_messages.first(), text("checkoutStopped"));
        QCOMPARE(_styles, QStringList{QStringLiteral("info")});
        QCOMPARE(section->busyPlanId(), QString());
        // Buying again opens a new wait.
        section->purchase(rowOf(QStringLiteral("basic-monthly")));
        QTRY_VERIFY(section->checkout()->waiting());
        // The first opening, the reopening and the new purchase make three.
        QCOMPARE(opened, 3);
        // Ends the second wait too, so that it does not run on for the rest of its 20 s after the
        // test.
        section->checkout()->cancel();
        QTRY_COMPARE(_messages.size(), 2);
    }

    void leavingDuringAPurchaseShowsNothing()
    {
        browserThatClicks(QStringLiteral("pay"));
        PlansSectionState *section = open(QStringLiteral("free@tarvolix.test"));
        section->purchase(rowOf(QStringLiteral("basic-monthly")));
        // Destroyed straight after the purchase starts, with no event loop turn between, so
        // whatever the checkout reports later finds no section.
        _section.reset();
        QTest::qWait(1500); // the order watch runs on and its result is dropped
        QVERIFY(_messages.isEmpty());
    }
};

// The payment page goes through the test opener and the states need no window, so a
// QCoreApplication is enough here as well.
QTEST_GUILESS_MAIN(TestConsolePlans)
#include "tst_console_plans.moc"
