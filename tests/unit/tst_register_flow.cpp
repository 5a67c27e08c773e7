// The registration flow against the development service (sign-up answered with a session):
// details, plans and their recommendation, finishing with or without a purchase, skipping.
#include "await_task.h"
#include "test_env.h"

#include "l10n/my_app_state.h"
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_platform.h"
#include "screens/entry/register_screen_state.h"
#include "services/auth_service.h"
#include "services/subscription_service.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QCoroTask>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Looks the text up in an English table of its own, so the result does not depend on the locale
// MyAppState has at that moment.
QString en(const char *key)
{
    return AppLocalizations(QStringLiteral("en")).text(QString::fromLatin1(key));
}

// The time keeps addresses of different runs apart, and the counter those made within the same
// millisecond.
QString freshAddress(const char *who)
{
    static int n = 0;
    return QStringLiteral("%1-%2-%3@tarvolix.test")
        .arg(QLatin1String(who))
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(++n);
}

// An invalid QVariant leaves its key out of the row. plan(50, QVariant()) is thus a row without
// duration_days, not one with an empty value.
QVariantMap plan(const QVariant &price, const QVariant &days)
{
    QVariantMap p{{QStringLiteral("id"), QStringLiteral("p")}};
    if (price.isValid())
        p.insert(QStringLiteral("price"), price);
    if (days.isValid())
        p.insert(QStringLiteral("duration_days"), days);
    return p;
}

} // namespace

class TestRegisterFlow : public QObject {
    Q_OBJECT

private:
    TestEnv _env;
    // Set in initTestCase, and so not to be used in the _data functions' static rows or at
    // construction.
    DevServer *_server = nullptr;
    QStringList _opened;
    QString _payAs; // order status the "payment page" sets, empty: left open

    // Counts the calls to one route. Tests expect exact numbers, such as 1 in each row of
    // finishingWithAPurchase, which relies on the reset in init.
    int callsTo(const QString &route) { return int(_server->callsTo(route).size()); }

    // Signed in, with the plans fetched, as the plans page shows them.
    void toPlansPage(RegisterScreenState &state)
    {
        // A failed check here leaves only this helper. The calling test goes on, with the failure
        // already recorded.
        QVERIFY(
            awaitTask(AuthService::login(QStringLiteral("noplan@tarvolix.test"), QStringLiteral("noplan-password-1")))
                .ok());
        awaitTask(state.fetchPlansFlow());
        QCOMPARE(state.plans().size(), 4);
    }

private Q_SLOTS:
    // The environment is isolated before the server and the shared client come up. The locale is
    // fixed to English because the expected texts come from en().
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        _server = &_env.startServer();
        QVERIFY(_server->isReady());
        _env.openSharedClient();
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        // The "browser": notes the page and, if asked to, settles the order as a payer would.
        DesktopPlatform::setUrlOpenerForTesting([this](const QUrl &url) {
            _opened.append(url.toString());
            // The order number is the last segment of the path: a path ending in /pay/42 would
            // give 42. It selects the order row to change.
            const QString order = url.path().section(QLatin1Char('/'), -1);
            if (!_payAs.isEmpty())
                QTimer::singleShot(0, [this, order] {
                    // Runs from the event loop, after the opener has returned, so the order
                    // settles only once the page counts as opened. The order number is captured by
                    // value because the opener's locals are gone by then.
                    _server->set(QStringLiteral("orders"), QJsonObject{{QStringLiteral("out_trade_no"), order}},
                                 QJsonObject{{QStringLiteral("status"), _payAs}});
                });
            return true;
        });
    }

    void init()
    {
        // Signs out before the server is reset, so no session of the previous test is carried over
        // and any request made by signing out is not counted in the next one.
        awaitTask(AuthService::logout());
        _server->reset();
        _opened.clear();
        _payAs.clear();
        // Back to the long watch before each test, since finishingWithAPurchase shortens it for
        // some rows.
        SubscriptionService::setOrderWatchForTesting(10s, 50ms);
    }

    // A name or address made only of white space counts as missing. The password row is truly
    // empty, because blanks in a password are kept as typed.
    void missingDetails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("blank name") << "  "
                                    << "a@tarvolix.test"
                                    << "pw-1";
        QTest::newRow("blank address") << "Ann"
                                       << " \t"
                                       << "pw-1";
        QTest::newRow("no password") << "Ann"
                                     << "a@tarvolix.test"
                                     << "";
    }
    void missingDetails()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        RegisterScreenState state;
        state.setName(name);
        state.setEmail(email);
        state.setPassword(password);
        QSignalSpy messages(&state, &RegisterScreenState::message);
        awaitTask(state.registerFlow());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), en("registerMissingFields"));
        QCOMPARE(messages.first().at(1).toString(), QStringLiteral("error"));
        // Nothing reached the server: the details are checked before the request is made.
        QCOMPARE(callsTo(QStringLiteral("/auth/v1/signup")), 0);
        QCOMPARE(state.step(), 0);
    }

    void signUpWithSessionMovesToPlans()
    {
        const QString email = freshAddress("new");
        RegisterScreenState state;
        // Name and address carry outer blanks that must be gone afterwards, while those of the
        // password must stay.
        state.setName(QStringLiteral("  New Person "));
        state.setEmail(QStringLiteral(" ") + email + QStringLiteral(" "));
        state.setPassword(QStringLiteral(" spaced password "));
        QSignalSpy messages(&state, &RegisterScreenState::message);
        // The coroutine runs up to its first wait before it returns the task, so registering() can
        // be checked while the request is still under way. The task can only be moved, hence
        // std::move below.
        auto running = state.registerFlow();
        QVERIFY(state.registering());
        awaitTask(std::move(running));
        QVERIFY(!state.registering());
        QCOMPARE(state.step(), 1);
        QVERIFY(!state.confirmation());
        QCOMPARE(messages.size(), 0);
        QCOMPARE(AuthService::currentUserEmail().value_or(QString()), email);
        QCOMPARE(AuthService::currentUserName().value_or(QString()), QStringLiteral("New Person"));

        // the plans come on their own, cheapest first, with the best value per day chosen
        QVERIFY(QTest::qWaitFor([&] { return !state.plansLoading(); }, 10000));
        // The test never calls fetchPlansFlow: a successful sign-up starts it, so the wait above
        // is all that is needed.
        QCOMPARE(state.tiles()->count(), 4);
        QCOMPARE(state.plans().first().id, QStringLiteral("free"));
        // The free plan is the cheapest and stands first, but it is not recommended. The yearly
        // plan, last of the four, has the lowest price per day.
        QCOMPARE(state.recommendedIndex(), 3);
        QVERIFY(state.hasSelection());
        QCOMPARE(state.selectedPlanId(), QStringLiteral("ultimate-yearly"));

        // the password was sent untrimmed
        awaitTask(AuthService::logout());
        // The sign-out above makes this a new sign-in, which succeeds only if the account was
        // created with the blanks included.
        QVERIFY(awaitTask(AuthService::login(email, QStringLiteral(" spaced password "))).ok());
    }

    void failedSignUpShowsTheReason()
    {
        RegisterScreenState state;
        state.setName(QStringLiteral("Demo Again"));
        // This address already has an account on the development server, so the sign-up is refused
        // there and not by the form.
        state.setEmail(QStringLiteral("demo@tarvolix.test"));
        state.setPassword(QStringLiteral("another-password-1"));
        QSignalSpy messages(&state, &RegisterScreenState::message);
        awaitTask(state.registerFlow());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), en("authAlreadyRegistered"));
        QCOMPARE(state.step(), 0);
        // The flag must fall after a failure too, or the form would stay busy.
        QVERIFY(!state.registering());
    }

    // The console's minimum holds here too, said before anything is sent.
    void aShortPasswordIsRefusedHere()
    {
        RegisterScreenState state;
        state.setName(QStringLiteral("Short"));
        state.setEmail(QStringLiteral("short@example.test"));
        // Seven characters, one short of the minimum of 8 that the message has to name.
        state.setPassword(QStringLiteral("7-chars"));
        QSignalSpy messages(&state, &RegisterScreenState::message);
        awaitTask(state.registerFlow());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(),
                 en("authWeakPassword").replace(QStringLiteral("{n}"), QStringLiteral("8")));
        QCOMPARE(callsTo(QStringLiteral("/auth/v1/signup")), 0);
        QCOMPARE(state.step(), 0);
    }

    void plansThatFailToLoadCanBeFetchedAgain()
    {
        RegisterScreenState state;
        // The fault is used up by the first request, so the second fetch reaches the real plans.
        _server->fault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/rest/v1/plans")},
                                   {QStringLiteral("status"), 500},
                                   {QStringLiteral("times"), 1}});
        awaitTask(state.fetchPlansFlow());
        // A failed fetch ends in a plain empty state: no longer loading, no tiles and no
        // selection.
        QVERIFY(!state.plansLoading());
        QCOMPARE(state.tiles()->count(), 0);
        QVERIFY(!state.hasSelection());
        awaitTask(state.fetchPlansFlow()); // the retry button
        QCOMPARE(state.tiles()->count(), 4);
        // The fetch chooses the recommended plan itself. Nothing in this test selects one.
        QCOMPARE(state.selectedPlanId(), QStringLiteral("ultimate-yearly"));
    }

    // Each row combines how the order is settled with how the checkout answers. When the checkout
    // fails no order is opened, so payAs is empty there.
    void finishingWithAPurchase_data()
    {
        QTest::addColumn<QString>("payAs");
        QTest::addColumn<int>("checkoutStatus"); // 0: the real checkout
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("style");
        QTest::newRow("paid") << "paid" << 0 << en("purchasePaid") << "success";
        // Nobody settles the order, so the flow gives up when the watch ends and reports it as
        // pending, which is information and not an error.
        QTest::newRow("still pending") << "" << 0 << en("purchasePending") << "info";
        QTest::newRow("failed") << "failed" << 0 << en("purchaseFailed") << "error";
        QTest::newRow("cancelled") << "cancelled" << 0 << en("purchaseCancelled") << "info";
        // The status goes to the log, not to the screen.
        QTest::newRow("checkout refused") << "" << 502 << en("checkoutFailed") << "error";
        // A 404 has its own message, apart from other failures such as the 502 above.
        QTest::newRow("checkout not set up") << "" << 404 << en("checkoutUnavailable") << "error";
    }
    void finishingWithAPurchase()
    {
        QFETCH(QString, payAs);
        QFETCH(int, checkoutStatus);
        QFETCH(QString, shown);
        QFETCH(QString, style);
        _payAs = payAs;
        // An order that is never settled is watched to the end, so these rows would take the full
        // ten seconds without the shorter limit.
        if (payAs.isEmpty())
            SubscriptionService::setOrderWatchForTesting(400ms, 50ms);
        if (checkoutStatus)
            _server->fault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/functions/v1/create-checkout")},
                                       {QStringLiteral("status"), checkoutStatus}});
        RegisterScreenState state;
        toPlansPage(state);
        // Replaces the recommended plan that the fetch has selected with another paid one.
        state.selectPlan(QStringLiteral("pro-quarterly"));
        // The spies are attached after the sign-in and the fetch, so the counts below cover only
        // the purchase.
        QSignalSpy messages(&state, &RegisterScreenState::message);
        QSignalSpy toApp(&state, &RegisterScreenState::goToApp);

        // The flow has already run to its first wait when the task is returned, so finishing() is
        // true here and the two calls below arrive in the middle of it.
        auto running = state.finishFlow();
        QVERIFY(state.finishing());
        state.skip();   // the skip link is inert meanwhile
        state.finish(); // and so is the button
        awaitTask(std::move(running));

        QVERIFY(!state.finishing());
        // A second call would mean that finish() had started another purchase. In the same way, a
        // working skip() would raise the goToApp count below to 2.
        QCOMPARE(callsTo(QStringLiteral("/functions/v1/create-checkout")), 1);
        // With a fault on the checkout there is no payment page to open.
        QCOMPARE(_opened.size(), checkoutStatus ? 0 : 1);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), shown);
        QCOMPARE(messages.first().at(1).toString(), style);
        // The app is entered exactly once whatever the outcome, so a failed or cancelled payment
        // does not hold the user on the plans page.
        QCOMPARE(toApp.size(), 1);
    }

    void finishingWithoutAPurchase_data()
    {
        QTest::addColumn<QString>("select"); // empty: nothing selected
        QTest::newRow("free plan") << "free";
        // The price is changed on the server to -19.9. A plan that does not cost more than zero is
        // treated as free and must not lead to a checkout.
        QTest::newRow("broken negative price") << "basic-monthly";
        QTest::newRow("no selection") << "";
    }
    void finishingWithoutAPurchase()
    {
        QFETCH(QString, select);
        // Has to happen before toPlansPage, which reads the plans.
        if (select == QLatin1String("basic-monthly"))
            _server->set(QStringLiteral("plans"), QJsonObject{{QStringLiteral("id"), select}},
                         QJsonObject{{QStringLiteral("price"), -19.9}});
        RegisterScreenState state;
        // Fetching the plans would select one by itself, so the row without a selection skips both
        // the fetch and the sign-in.
        if (!select.isEmpty()) {
            toPlansPage(state);
            state.selectPlan(select);
        }
        QSignalSpy messages(&state, &RegisterScreenState::message);
        QSignalSpy toApp(&state, &RegisterScreenState::goToApp);
        awaitTask(state.finishFlow());
        QCOMPARE(toApp.size(), 1);
        QCOMPARE(messages.size(), 0);
        QCOMPARE(callsTo(QStringLiteral("/functions/v1/create-checkout")), 0);
        QVERIFY(_opened.isEmpty());
    }

    // The fetch has left the recommended paid plan selected, and skip must not buy it. The signal
    // comes during the call, so nothing is awaited.
    void skippingGoesStraightIn()
    {
        RegisterScreenState state;
        toPlansPage(state);
        QSignalSpy toApp(&state, &RegisterScreenState::goToApp);
        state.skip();
        QCOMPARE(toApp.size(), 1);
        QCOMPARE(callsTo(QStringLiteral("/functions/v1/create-checkout")), 0);
    }

    // The same arrow does two things: on the plans it returns to the details without asking to
    // close, and on the details it asks for the screen to be closed.
    void backArrow()
    {
        RegisterScreenState state;
        state.setName(QStringLiteral("Back And Forth"));
        state.setEmail(freshAddress("back"));
        state.setPassword(QStringLiteral("back-password-1"));
        awaitTask(state.registerFlow());
        QCOMPARE(state.step(), 1);
        QSignalSpy closing(&state, &RegisterScreenState::closeRequested);
        state.back();
        QCOMPARE(state.step(), 0);
        QCOMPARE(closing.size(), 0);
        state.back();
        QCOMPARE(closing.size(), 1);
    }

    // The delay keeps the answer away until the state has been deleted. The flow then resumes
    // without its object and has to end quietly: no signal, and no fetch of the plans that a
    // sign-up normally starts.
    void closingDuringSignUpDropsTheAnswer()
    {
        _server->fault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/auth/v1/signup")},
                                   {QStringLiteral("delay_ms"), 300}});
        // Made with new because it has to be deleted while its flow is still running.
        auto *state = new RegisterScreenState;
        state->setName(QStringLiteral("Gone Soon"));
        state->setEmail(freshAddress("gone"));
        state->setPassword(QStringLiteral("gone-password-1"));
        int signals_ = 0;
        QObject::connect(state, &RegisterScreenState::stepChanged, [&] { ++signals_; });
        QObject::connect(state, &RegisterScreenState::message, [&] { ++signals_; });
        // The task is held by the test and not by the state, so it outlives the delete and can be
        // awaited to its end.
        auto running = state->registerFlow();
        delete state;
        awaitTask(std::move(running));
        QCOMPARE(signals_, 0);
        QCOMPARE(callsTo(QStringLiteral("/rest/v1/plans")), 0);
    }

    // The best plan has the lowest price per day among those that cost something. In the first row
    // that is 30/30 = 1.00, 80/90 ≈ 0.89 and 300/365 ≈ 0.82, so index 2.
    void recommendation_data()
    {
        QTest::addColumn<QVariantList>("plans");
        QTest::addColumn<int>("best");
        QTest::newRow("year is cheapest per day") << QVariantList{plan(30, 30), plan(80, 90), plan(300, 365)} << 2;
        // With nothing to pay for in the list, the result falls back to the first plan.
        QTest::newRow("only free plans") << QVariantList{plan(0, 3), plan(0, 30)} << 0;
        // The free plan at index 0 is passed over. The other two both cost 1.00 a day, and the
        // earlier one, index 1, is kept.
        QTest::newRow("tie keeps the earlier") << QVariantList{plan(0, 3), plan(10, 10), plan(20, 20)} << 1;
        // Numbers given as text count like numbers: 90/30 = 3.00 against 100/365 ≈ 0.27.
        QTest::newRow("numeric text") << QVariantList{plan(QStringLiteral("90"), QStringLiteral("30")),
                                                      plan(QStringLiteral("100"), QStringLiteral("365"))}
                                      << 1;
        // The last row wins at 1.00 a day. The first would lose even at the 30 days a tile shows
        // when a row has none, as 50/30 ≈ 1.67.
        QTest::newRow("no days or bad price skipped")
            << QVariantList{plan(50, QVariant()), plan(QStringLiteral("n/a"), 365), plan(30, 30)} << 2;
        // The result is 0 here although no such index exists, so a caller must check for an empty
        // list before using it.
        QTest::newRow("empty list") << QVariantList{} << 0;
    }
    void recommendation()
    {
        QFETCH(QVariantList, plans);
        QFETCH(int, best);
        // The index refers to the rows in the order given. The plans are not sorted on the way, or
        // the last filled row would not give 2.
        QCOMPARE(recommendedPlanIndex(plansFromRows(plans)), best);
    }

    void tileValues_data()
    {
        QTest::addColumn<QVariantMap>("plan");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("devices");
        QTest::addColumn<QString>("days");
        // Builds a row from just the keys listed, so a key left out reaches Plan::fromRow as
        // missing and shows its default.
        const auto p = [](std::initializer_list<std::pair<QString, QVariant>> v) {
            QVariantMap m;
            for (const auto &[k, x] : v)
                m.insert(k, x);
            return m;
        };
        QTest::newRow("yearly") << p(
            {{"name", "Ultimate Yearly"}, {"price", 168}, {"duration_days", 365}, {"max_devices", 8}})
                                << "Ultimate Yearly"
                                << "🚀"
                                << "¥168.00"
                                << "/year"
                                << "8 devices"
                                << "365-day plan";
        // A quarter's price is per quarter, not "/month".
        QTest::newRow("quarter") << p(
            {{"name", "Pro Quarterly"}, {"price", "49.9"}, {"duration_days", 90}, {"max_devices", "5"}})
                                 << "Pro Quarterly"
                                 << "👑"
                                 << "¥49.90"
                                 << "/quarter"
                                 << "5 devices"
                                 << "90-day plan";
        // Seven days have no unit name, so the period is spelled out. It begins with a blank
        // because it follows the price: "¥6.90 for 7 days".
        QTest::newRow("a week") << p(
            {{"name", "Weekly Pass"}, {"price", 6.9}, {"duration_days", 7}, {"max_devices", 1}})
                                << "Weekly Pass"
                                << "✨"
                                << "¥6.90"
                                << " for 7 days"
                                << "1 device"
                                << "7-day plan";
        // Shows the defaults: a row without name, days and devices becomes "Plan" with 30 days and
        // one device, and a price that is not a number reads as free.
        QTest::newRow("defaults") << p({{"price", "free of charge"}}) << "Plan"
                                  << "✨"
                                  << "Free"
                                  << "/month"
                                  << "1 device"
                                  << "30-day plan";
        // A plan named "Free" does not say "Free" twice.
        QTest::newRow("named free") << p({{"name", "Free"}, {"price", 0}, {"duration_days", 3}}) << "Free"
                                    << "🆓"
                                    << "¥0"
                                    << " for 3 days"
                                    << "1 device"
                                    << "3-day plan";
        // Multiples of a month are not turned into months: 60 days are written as days, while 90
        // have the name quarter.
        QTest::newRow("two months") << p({{"name", "Pair"}, {"price", 30}, {"duration_days", 60}, {"max_devices", 2}})
                                    << "Pair"
                                    << "✨"
                                    << "¥30.00"
                                    << " for 60 days"
                                    << "2 devices"
                                    << "60-day plan";
        // The symbol for free plans is found for a Chinese name too. The price still says "Free",
        // since only a name that already reads so switches it to ¥0. The days come as text.
        QTest::newRow("chinese free") << p({{"name", "免费体验"}, {"price", 0}, {"duration_days", "3"}}) << "免费体验"
                                      << "🆓"
                                      << "Free"
                                      << " for 3 days"
                                      << "1 device"
                                      << "3-day plan";
        QTest::newRow("chinese month") << p({{"name", "包月"}, {"price", 19.9}, {"duration_days", 30}}) << "包月"
                                       << "⚡"
                                       << "¥19.90"
                                       << "/month"
                                       << "1 device"
                                       << "30-day plan";
        // The name fits two symbols and the one for free is taken. The period still follows the
        // 365 days.
        QTest::newRow("free wins over year")
            << p({{"name", "Free Year"}, {"price", 0}, {"duration_days", 365}}) << "Free Year"
            << "🆓"
            << "Free"
            << "/year"
            << "1 device"
            << "365-day plan";
        // 28 days also count as a month in the period, but the days text keeps the exact number.
        // The symbol does not depend on upper or lower case.
        QTest::newRow("basic") << p({{"name", "BASIC"}, {"price", 9}, {"duration_days", 28}, {"max_devices", 2}})
                               << "BASIC"
                               << "⚡"
                               << "¥9.00"
                               << "/month"
                               << "2 devices"
                               << "28-day plan";
        // Numbers no tile can show read as unreadable, never as a wrapped integer.
        QTest::newRow("out of range") << p(
            {{"name", "Odd"}, {"price", 9}, {"duration_days", 1e300}, {"max_devices", -4}})
                                      << "Odd"
                                      << "✨"
                                      << "¥9.00"
                                      << "/month"
                                      << "1 device"
                                      << "30-day plan";
        // Not-a-number days fall back to 30 and such a price to free. 3e9 devices are more than a
        // 32-bit int can hold, so the tile shows one.
        QTest::newRow("not a number") << p(
            {{"name", "Odd"}, {"price", qQNaN()}, {"duration_days", qQNaN()}, {"max_devices", 3e9}})
                                      << "Odd"
                                      << "✨"
                                      << "Free"
                                      << "/month"
                                      << "1 device"
                                      << "30-day plan";
    }
    void tileValues()
    {
        QFETCH(QVariantMap, plan);
        const Plan tile = Plan::fromRow(plan);
        // QTEST takes the expected value from the named column itself, which is why only plan is
        // fetched above.
        QTEST(tile.name, "name");
        QTEST(tile.symbol, "symbol");
        QTEST(tile.tilePrice(), "price");
        QTEST(tile.tilePeriod(), "period");
        QTEST(tile.tileDevices(), "devices");
        QTEST(tile.tileDays(), "days");
        // Written as a negated comparison so that zero, a negative price and a NaN, which compares
        // false with everything, all count as free.
        QCOMPARE(tile.isFree(), !(tile.price > 0));
    }

    // The plans page speaks the interface language, Chinese included.
    void tileTextsFollowTheLanguage()
    {
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
        const Plan quarter =
            Plan::fromRow({{"name", "Pro Quarterly"}, {"price", 49.9}, {"duration_days", 90}, {"max_devices", 5}});
        const Plan free = Plan::fromRow({{"name", "Trial"}, {"price", 0}, {"duration_days", 3}});
        // The texts are made when these methods are called, so they are collected while the locale
        // is Chinese. The locale goes back before the comparison, since a failed one leaves the
        // test and would pass Chinese on to those that follow.
        const QStringList chinese{quarter.tilePrice(), quarter.tilePeriod(), quarter.tileDevices(),
                                  quarter.tileDays(),  free.tilePrice(),     free.tilePeriod()};
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        QCOMPARE(chinese,
                 (QStringList{QStringLiteral("¥49.90"), QStringLiteral("/季"), QStringLiteral("5 台设备"),
                              QStringLiteral("90 天套餐"), QStringLiteral("免费"), QStringLiteral("/3 天")}));
    }

    // Switching the language on the plans page draws the tiles again in the new one.
    void tilesAreDrawnAgainInAnotherLanguage()
    {
        // A model on its own, without a screen: it has to notice the change of language by itself.
        PlanListModel model;
        model.setPlans({Plan::fromRow({{"id", "q"}, {"price", 49.9}, {"duration_days", 90}})});
        // Attached after setPlans, so that only the language changes are counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const auto period = [&model] {
            // Asks the model anew each time, as a view does after dataChanged.
            return model.data(model.index(0), PlanListModel::PlanRole).value<Plan>().tilePeriod();
        };
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
        // One signal for each switch. The count relies on the test starting in English, so that
        // setting Chinese is a real change.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(period(), QStringLiteral("/季"));
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(period(), QStringLiteral("/quarter"));
    }

    void cleanupTestCase()
    {
        // The opener holds a pointer to this object, so it is taken out before the object goes.
        // The sign-out comes next, while the server still runs.
        DesktopPlatform::setUrlOpenerForTesting({});
        awaitTask(AuthService::logout());
        _env.stopServer();
    }
};

QTEST_GUILESS_MAIN(TestRegisterFlow)
#include "tst_register_flow.moc"
