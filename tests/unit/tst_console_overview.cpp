// The console's overview: its rules as tables, and its load against the development service
// with the seeded accounts.
#include "backend/backend_client.h"
#include "await_task.h"
#include "screen_messages.h"
#include "test_env.h"
#include "l10n/app_localizations.h"
#include "screens/console/sections/overview_section.h"
#include "services/subscription_service.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using M = QVariantMap;
using Kind = ConsoleMembership::Kind;
// Lets a whole ConsoleMembership travel in a QVariant, which the tables with a "membership" column
// need for addColumn and QFETCH. The macro has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(ConsoleMembership)

namespace {
// Owner of the spare device inserted in aDeviceOverTheLimitTurnsTheUsageRed(). It has to be the id
// of the account that test then loads, or the third device would not show in its count.
const QString kFullId = QStringLiteral("a0000000-0000-4000-8000-000000000007");

// Looks the text up when called, so expected values follow the language in force instead of fixed
// wording.
QString str(const char *key)
{
    return AppLocalizations::of().text(QString::fromLatin1(key));
}

// Shorthand for a running paid plan. Left out, `expires` gives a plan with no end and `limit` 0
// gives one without a device limit.
ConsoleMembership paid(const QString &plan, const std::optional<QString> &expires = std::nullopt, int limit = 0)
{
    return {Kind::paid, plan, expires, limit};
}

// Works out the day in the machine's own zone and without padding, for example 2025/3/7. Expected
// dates built with it hold in whatever time zone the tests run.
QString localDate(const QDateTime &t)
{
    const QDate d = t.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
}
} // namespace

// The tests work at two levels. The rule tables hand values straight to SubscriptionSummary, to
// the static helpers or to show(), while the later tests go through load() and the service. QtTest
// calls init() and cleanup() around every table row as well as every plain test, so each starts
// with a reset service and an empty message list.
class TestConsoleOverview : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Members are initialised in the order they are declared, so _env must stay above this line:
    // its startServer() is called here.
    DevServer &_server = _env.startServer();
    // Owned here but handed out as a raw pointer through shareClient(), so sharing has to be
    // withdrawn before this is reset or replaced by nothing.
    std::unique_ptr<BackendClient> _client;
    std::unique_ptr<OverviewSectionState> _state;
    // What the section asked to show the user. The load tests check that it stays empty even when
    // reads fail, because trouble belongs in the card itself.
    QStringList _messages;

    // A loaded section for `email` (empty: no backend client at all).
    OverviewSectionState *load(const QString &email)
    {
        // An empty email changes neither the client nor what is shared. backendTrouble() relies on
        // this: it shares its own client first and then calls load() with no email.
        if (!email.isEmpty()) {
            _client = _env.client(email);
            TestEnv::shareClient(_client.get());
        }
        _state = std::make_unique<OverviewSectionState>();
        // Connected before the load begins, so that a message sent during it is caught too.
        recordMessages(_state.get(), this, _messages);
        // Awaits the load task itself instead of going through start(), so the state is final when
        // this returns and callers can compare at once.
        awaitTask(_state->_load());
        return _state.get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When a check in initTestCase() fails, QtTest runs none of the tests, so a service that
        // did not come up gives one clear failure here.
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
    }

    void init()
    {
        // Tests that insert a device or leave a fault in place do not undo it themselves; they
        // count on this reset.
        _server.reset();
        _messages.clear();
    }

    void cleanup()
    {
        // The order matters: the section goes first because it may still use the client, then the
        // sharing is withdrawn, and only then is the client destroyed. At no point does the shared
        // pointer refer to a deleted client.
        _state.reset();
        TestEnv::shareClient(nullptr);
        _client.reset();
    }

    // --- rules ---------------------------------------------------------------------------------

    void limitForPlan_data()
    {
        QTest::addColumn<M>("subscription");
        QTest::addColumn<int>("limit");
        QTest::newRow("plan record") << M{{"plan", M{{"max_devices", 5}}}} << 5;
        QTest::newRow("plan record without a limit") << M{{"plan", M{{"name", "Pro"}}}} << 0;
        QTest::newRow("text") << M{{"plan", M{{"max_devices", "5"}}}} << 5;
        QTest::newRow("text, not an integer") << M{{"plan", M{{"max_devices", "x"}}}} << 0;
        // Text has to be a whole integer to count, so "5.9" gives 0, although the number 5.9 in
        // the next row gives 5.
        QTest::newRow("text of a fraction") << M{{"plan", M{{"max_devices", "5.9"}}}} << 0;
        QTest::newRow("fraction truncated") << M{{"plan", M{{"max_devices", 5.9}}}} << 5;
        // Truncation goes toward zero: -2.5 becomes -2, where rounding down would give -3. The
        // negative value is passed on, and usage() shows that it then means no limit.
        QTest::newRow("negative fraction") << M{{"max_devices", -2.5}} << -2;
        // Casting a double that does not fit an int is undefined in C++, so 1e300 here and NaN in
        // the next row have to be caught before the cast. Both give 0.
        QTest::newRow("out of range") << M{{"max_devices", 1e300}} << 0;
        QTest::newRow("not a number") << M{{"max_devices", qQNaN()}} << 0;
        // QVariant would gladly turn true into 1, so a boolean must be refused by its type or the
        // account would appear limited to one device.
        QTest::newRow("truth value") << M{{"max_devices", true}} << 0;
        // A plan given as text is no record and cannot hold a limit, so the row's own 8 is used.
        QTest::newRow("flat, plan not a record") << M{{"plan", "pro"}, {"max_devices", 8}} << 8;
        // The plan's own limit wins; the row's flat one fills in only when the plan has none
        // (the subscription service builds the plan record from the view without it).
        QTest::newRow("plan wins") << M{{"plan", M{{"max_devices", 2}}}, {"max_devices", 8}} << 2;
        QTest::newRow("plan without, row with")
            << M{{"plan", M{{"name", "Pro"}, {"price", 49.9}}}, {"max_devices", 5}} << 5;
        // The fallback depends on the plan having the key, not on its value being usable. Here "x"
        // counts as the plan's limit and reads as 0, and the row's 5 is not consulted.
        QTest::newRow("plan unreadable, row with") << M{{"plan", M{{"max_devices", "x"}}}, {"max_devices", 5}} << 0;
    }
    void limitForPlan()
    {
        QFETCH(M, subscription);
        QFETCH(int, limit);
        QCOMPARE(SubscriptionSummary::of(subscription).maxDevices, limit);
    }

    void daysUntil_data()
    {
        QTest::addColumn<QString>("text");
        // The optional keeps "no readable date" apart from 0, which is a real answer for an end
        // less than a day away.
        QTest::addColumn<std::optional<int>>("days");
        QTest::newRow("no text") << QString() << std::optional<int>();
        QTest::newRow("not a date") << "soon" << std::optional<int>();
        // Only full periods of 24 hours count, measured from the fixed moment in daysUntil(): 36 h
        // is one and a half days and gives 1.
        QTest::newRow("36 h") << "2025-03-08T22:00:00Z" << std::optional(1);
        QTest::newRow("1 d 23 h") << "2025-03-09T09:00:00Z" << std::optional(1);
        // 18:00 at +08:00 is 10:00 UTC, exactly ten times 24 hours after the fixed moment, so this
        // is also the edge at which the tenth day counts as full.
        QTest::newRow("in an offset") << "2025-03-17T18:00:00+08:00" << std::optional(10);
        // The division cuts toward zero on the negative side too: -5 h gives 0 and not -1, and -30
        // h gives -1 and not -2. So 0 covers ends on both sides of now.
        QTest::newRow("-5 h") << "2025-03-07T05:00:00Z" << std::optional(0);
        QTest::newRow("-30 h") << "2025-03-06T04:00:00Z" << std::optional(-1);
    }
    void daysUntil()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<int>, days);
        // A fixed moment in place of the clock keeps the table's hours exact.
        const QDateTime now = QDateTime::fromString("2025-03-07T10:00:00Z", Qt::ISODate);
        QCOMPARE(OverviewSectionState::_daysUntil(text, now), days);
    }

    void formatDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no padding") << "2025-03-07T10:00:00Z"
                                    << "UTC"
                                    << "2025/3/7";
        QTest::newRow("two digits") << "2025-12-25T00:30:00Z"
                                    << "UTC"
                                    << "2025/12/25";
        // 20:00 UTC is 04:00 the next morning in Shanghai, so the time must be converted to the
        // zone before the day is taken from it.
        QTest::newRow("next day in Shanghai") << "2025-03-07T20:00:00Z"
                                              << "Asia/Shanghai"
                                              << "2025/3/8";
        // Text that does not parse is shown as it came, so the user still sees what the service
        // sent.
        QTest::newRow("unparsable unchanged") << "next week"
                                              << "UTC"
                                              << "next week";
    }
    void formatDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, zone);
        QFETCH(QString, shown);
        QCOMPARE(OverviewSectionState::_formatDate(text, QTimeZone(zone.toLatin1())), shown);
    }

    void planName_data()
    {
        QTest::addColumn<M>("subscription");
        QTest::addColumn<QString>("name");
        QTest::newRow("plan name") << M{{"plan", M{{"name", "Pro"}}}, {"plan_name", "Flat"}} << "Pro";
        // A plan record is there but has no name, so the flat plan_name steps in.
        QTest::newRow("plan without a name") << M{{"plan", M{{"id", 1}}}, {"plan_name", "Flat"}} << "Flat";
        QTest::newRow("plan not a record") << M{{"plan", "x"}, {"plan_name", "Flat"}} << "Flat";
        QTest::newRow("name as text form") << M{{"plan_name", 12}} << "12";
        QTest::newRow("no name anywhere") << M{{"plan", M{{"name", QVariant()}}}} << "";
    }
    void planName()
    {
        QFETCH(M, subscription);
        // value_or() makes an absent name and an empty one equal, so the last row of the table
        // does not tell the two apart.
        QTEST(SubscriptionSummary::of(subscription).planName.value_or(QString()), "name");
    }

    // Title, pill, the expiry row's label and the notice, for each state an account can be in.
    void cardByMembership_data()
    {
        QTest::addColumn<ConsoleMembership>("membership");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("expiryLabel");
        QTest::addColumn<QString>("notice");
        const QString ended = "2025-03-04T10:00:00Z";
        // The notices and the expiry row show local days, so the expected date is converted in the
        // same way.
        const QString endedOn = localDate(QDateTime::fromString(ended, Qt::ISODate));
        const auto fill = [&](const char *key) {
            return AppLocalizations::fill(str(key), {{QStringLiteral("date"), endedOn}});
        };
        QTest::newRow("paid") << paid("Pro", "2099-01-01T00:00:00Z") << true << "Pro" << str("consoleStatusActive")
                              << str("consoleExpires") << QString();
        // A running plan whose name is empty gets a general title, so the card's heading is not
        // blank.
        QTest::newRow("paid, unnamed") << paid("") << true << str("consoleActivePlan") << str("consoleStatusActive")
                                       << str("consoleExpires") << QString();
        QTest::newRow("free time") << ConsoleMembership{Kind::freeTime, {}, "2099-01-01T00:00:00Z", 1} << true
                                   << str("consoleFreeTime") << str("consoleStatusActive") << str("consoleExpires")
                                   << QString();
        QTest::newRow("free time ended") << ConsoleMembership{Kind::freeTimeEnded, {}, ended, 0} << false
                                         << str("consoleFreeTimeEnded") << str("consoleStatusExpired")
                                         << str("consoleEnded") << fill("consoleReasonFreeTimeEnded");
        QTest::newRow("lapsed") << ConsoleMembership{Kind::lapsed, "Basic", ended, 2} << false << "Basic"
                                << str("consoleStatusExpired") << str("consoleEnded") << fill("consoleReasonExpiredOn");
        // Title, pill and expiry label are the same as for an account with nothing, in the next
        // row. Only the notice tells the two apart.
        QTest::newRow("unverified") << ConsoleMembership{Kind::unverified, {}, {}, 0} << false << str("consoleNoPlan")
                                    << str("consoleStatusInactive") << str("consoleExpires")
                                    << str("consoleReasonUnverified");
        QTest::newRow("nothing") << ConsoleMembership{} << false << str("consoleNoPlan") << str("consoleStatusInactive")
                                 << str("consoleExpires") << QString();
    }
    void cardByMembership()
    {
        QFETCH(ConsoleMembership, membership);
        OverviewSectionState state;
        // Puts the state straight into its loaded form, so these rows need no client and make no
        // request.
        state.show({membership, std::nullopt}, 1);
        QTEST(state.active(), "active");
        QTEST(state.planTitle(), "title");
        QTEST(state.statusLabel(), "pill");
        QTEST(state.expiryLabel(), "expiryLabel");
        QTEST(state.reasonText(), "notice");
        QVERIFY(!state.unavailable());
        // Days left only while something runs.
        QCOMPARE(state.daysLeftShown(), state.active() && membership.expiresAt.has_value());
    }

    void usage_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("danger");
        QTest::newRow("within") << 3 << 5 << "3 / 5" << false;
        // Red needs a count above the limit: 2 of 2 is full but allowed, while 3 of 2 in the next
        // row is too many.
        QTest::newRow("at the limit") << 2 << 2 << "2 / 2" << false;
        QTest::newRow("over") << 3 << 2 << "3 / 2" << true;
        // A limit of 0 or less means there is none, so the count stands alone and cannot be red.
        QTest::newRow("no limit") << 3 << 0 << "3" << false;
        QTest::newRow("negative limit") << 3 << -1 << "3" << false;
    }
    void usage()
    {
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(QString, text);
        QFETCH(bool, danger);
        QCOMPARE(OverviewSectionState::_usageText(count, limit), text);
        QCOMPARE(OverviewSectionState::_usageDanger(count, limit), danger);
    }

    // The card's rows from a fed subscription, against the real clock.
    void fieldRows_data()
    {
        QTest::addColumn<ConsoleMembership>("membership");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("daysLeft"); // empty: no row
        QTest::addColumn<bool>("warning");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // For a UTC time this form ends in Z, so the text is read back as the same moment whatever
        // the local zone.
        const auto at = [](const QDateTime &t) { return t.toString(Qt::ISODateWithMs); };
        const auto local = [](const QDateTime &t) {
            const QDate d = t.toLocalTime().date();
            return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
        };
        // The spare hour on the 20 and 7 day ends absorbs the time between building the table and
        // showing the row. At exactly 7 days, a moment later only 6 d 23 h would be left, which
        // counts as 6.
        const QDateTime in36h = now.addSecs(36 * 3600), in20d = now.addDays(20).addSecs(3600);
        const QDateTime in7d = now.addDays(7).addSecs(3600), ago5h = now.addSecs(-5 * 3600);
        QTest::newRow("36 h") << paid("P", at(in36h)) << local(in36h) << AppLocalizations::of().consoleDaysCount(1)
                              << true;
        // Seven full days left still warns, and the 20 days of the next row do not.
        QTest::newRow("7 days") << paid("P", at(in7d)) << local(in7d) << AppLocalizations::of().consoleDaysCount(7)
                                << true;
        QTest::newRow("20 days") << paid("P", at(in20d)) << local(in20d) << AppLocalizations::of().consoleDaysCount(20)
                                 << false;
        // The kind of membership decides whether something runs, not the date. This one is paid,
        // so the days row stays although its end has passed; -5 h counts as 0 days and is worded
        // as expired today.
        QTest::newRow("5 h ago") << paid("P", at(ago5h)) << local(ago5h) << str("consoleExpiredToday") << true;
        QTest::newRow("free time, 36 h") << ConsoleMembership{Kind::freeTime, {}, at(in36h), 1} << local(in36h)
                                         << AppLocalizations::of().consoleDaysCount(1) << true;
        QTest::newRow("no expiry") << paid("Pro") << "—" << QString() << false;
        // The raw text stands in the expiry row, but no days can be counted from it, so there is
        // neither a days row nor a warning.
        QTest::newRow("unreadable expiry") << paid("P", "later") << "later" << QString() << false;
        // The same end as in "5 h ago", yet without days or a warning, because a lapsed plan is no
        // longer running.
        QTest::newRow("lapsed: a date, no days")
            << ConsoleMembership{Kind::lapsed, "P", at(ago5h), 0} << local(ago5h) << QString() << false;
        QTest::newRow("nothing") << ConsoleMembership{} << "—" << QString() << false;
    }
    void fieldRows()
    {
        QFETCH(ConsoleMembership, membership);
        QFETCH(QString, expires);
        QFETCH(QString, daysLeft);
        QFETCH(bool, warning);
        OverviewSectionState state;
        state.show({membership, std::nullopt}, 1);
        QCOMPARE(state.expiryText(), expires);
        // An empty cell stands for both things checked here: the row is hidden and its text is
        // empty.
        QCOMPARE(state.daysLeftShown(), !daysLeft.isEmpty());
        QCOMPARE(state.daysLeftText(), daysLeft);
        QCOMPARE(state.daysLeftWarning(), warning);
    }

    // --- loads against the development service ------------------------------------------------

    void seededAccounts_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<bool>("danger");
        QTest::addColumn<bool>("notice");
        QTest::newRow("demo") << "demo@tarvolix.test" << true << "Pro Quarterly"
                              << "3 / 5" << false << false;
        QTest::newRow("full") << "full@tarvolix.test" << true << "Basic Monthly"
                              << "2 / 2" << false << false;
        // Free time carries a limit of one device, and this account has none registered.
        QTest::newRow("free time") << "free@tarvolix.test" << true << str("consoleFreeTime") << "0 / 1" << false
                                   << false;
        // With nothing running there is no limit to show, so the usage is the bare count without a
        // slash.
        QTest::newRow("free time ended") << "expired@tarvolix.test" << false << str("consoleFreeTimeEnded") << "0"
                                         << false << true;
        QTest::newRow("noplan") << "noplan@tarvolix.test" << false << str("consoleNoPlan") << "0" << false << false;
        QTest::newRow("lapsed") << "lapsed@tarvolix.test" << false << "Basic Monthly"
                                << "0" << false << true;
    }
    void seededAccounts()
    {
        QFETCH(QString, email);
        QFETCH(bool, active);
        QFETCH(QString, title);
        QFETCH(QString, usage);
        QFETCH(bool, danger);
        QFETCH(bool, notice);
        OverviewSectionState *state = load(email);
        QVERIFY(!state->loading());
        QVERIFY(!state->unavailable());
        QCOMPARE(state->active(), active);
        QCOMPARE(state->planTitle(), title);
        QCOMPARE(state->usageText(), usage);
        QCOMPARE(state->usageDanger(), danger);
        // The table only says whether there is a notice. Its wording is checked in
        // cardByMembership() and lapsedPlanSaysWhenItEnded().
        QCOMPARE(!state->reasonText().isEmpty(), notice);
        // Holds for these accounts because the active ones all have an end date; a running plan
        // without one would show no days.
        QCOMPARE(state->daysLeftShown(), active);
        QVERIFY(_messages.isEmpty());
    }

    // The overview's free time is the connect screen's: the same end, as days left.
    void freeTimeAgreesWithTheDrawer()
    {
        OverviewSectionState *state = load("free@tarvolix.test");
        // A second read through the service's own call, separate from the section's load, so the
        // two can be compared.
        const std::optional<QDateTime> drawers = awaitTask(SubscriptionService::getMyEntitlement());
        QVERIFY(drawers);
        QCOMPARE(state->expiryText(), localDate(*drawers));
        // The spare five hours are dropped and also keep the count at 2 while the test runs.
        QCOMPARE(state->daysLeftText(), AppLocalizations::of().consoleDaysCount(2)); // 2 d 5 h
        QCOMPARE(state->statusLabel(), str("consoleStatusActive"));
    }

    void lapsedPlanSaysWhenItEnded()
    {
        OverviewSectionState *state = load("lapsed@tarvolix.test");
        // The end is expected three days before the present, so the date comes from the clock
        // instead of being written out.
        const QString endedOn = localDate(QDateTime::currentDateTimeUtc().addDays(-3));
        QCOMPARE(state->reasonText(),
                 AppLocalizations::fill(str("consoleReasonExpiredOn"), {{QStringLiteral("date"), endedOn}}));
        QCOMPARE(state->expiryText(), endedOn);
        QCOMPARE(state->statusLabel(), str("consoleStatusExpired"));
    }

    void aDeviceOverTheLimitTurnsTheUsageRed()
    {
        // The account already has as many devices as its limit of 2 allows, so one more row takes
        // it over. The new device is not active and is counted all the same.
        const QJsonDocument added = _server.control("POST", "insert",
                                                    QJsonObject{{"table", "devices"},
                                                                {"values",
                                                                 QJsonObject{{"user_id", kFullId},
                                                                             {"device_id", "overview-test-third"},
                                                                             {"name", "Spare Laptop"},
                                                                             {"device_type", "linux"},
                                                                             {"is_active", false}}}});
        // Makes sure the row was stored, so that a refused insert fails here and not later as a
        // puzzling count.
        QCOMPARE(added.object().value("inserted").toInt(), 1);
        OverviewSectionState *state = load("full@tarvolix.test");
        QCOMPARE(state->deviceCount(), 3);
        QCOMPARE(state->deviceLimit(), 2);
        QCOMPARE(state->usageText(), QStringLiteral("3 / 2"));
        QVERIFY(state->usageDanger());
    }

    void lapsedReadThroughTheTableIsExpired()
    {
        // With the view unreadable the subscription service reads the row itself and sees it
        // has passed.
        _server.fault(QJsonObject{{"path", "/rest/v1/my_active_subscription"}, {"status", 500}});
        OverviewSectionState *state = load("lapsed@tarvolix.test");
        QVERIFY(!state->active());
        QCOMPARE(state->statusLabel(), str("consoleStatusExpired"));
        QVERIFY(!state->daysLeftShown());
    }

    // An unread device list is not "no devices": the usage says it is unknown.
    void failingDeviceQueryLeavesTheUsageUnknown()
    {
        // Only the device read fails. The plan must still come through as active, and an unknown
        // count cannot be over a limit, so it is not red.
        _server.fault(QJsonObject{{"path", "/rest/v1/devices"}, {"status", 500}});
        OverviewSectionState *state = load("demo@tarvolix.test");
        QVERIFY(state->active());
        QCOMPARE(state->usageText(), QStringLiteral("—"));
        QVERIFY(!state->usageDanger());
        QVERIFY(_messages.isEmpty());
    }

    // A paying account whose state cannot be read is never told it has no plan.
    void backendTrouble_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("reasonKey");
        QTest::newRow("500") << QJsonObject{{"path", "/rest/v1/*"}, {"status", 500}} << "consoleUnavailableFailed";
        QTest::newRow("dropped") << QJsonObject{{"path", "/rest/v1/*"}, {"drop", true}} << "consoleUnavailableFailed";
        // Only the free time read is hit here, and the reason shown is that the service could not
        // be reached, not that the read failed.
        QTest::newRow("free time dropped")
            << QJsonObject{{"path", "/rest/v1/my_entitlement"}, {"drop", true}} << "consoleUnavailableUnreachable";
    }
    void backendTrouble()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, reasonKey);
        // The free time read is decisive for an account without a paid plan, so that row signs in
        // the free account. The title expected after the retry follows the same flag.
        const bool paying = !fault.value("path").toString().endsWith("my_entitlement");
        _client = _env.client(paying ? "demo@tarvolix.test" : "free@tarvolix.test");
        TestEnv::shareClient(_client.get());
        // Set before the load so that the section's reads meet it. The id is kept to lift just
        // this fault for the retry.
        const int id = _server.fault(fault);
        OverviewSectionState *state = load(QString());
        QVERIFY(!state->loading());
        QVERIFY(state->unavailable());
        QCOMPARE(state->unavailableText(), str(reasonKey.toLatin1().constData()));
        QVERIFY(!state->active());
        // The notice explains why an account has no access, and that is not known here, so it has
        // to stay empty.
        QVERIFY(state->reasonText().isEmpty());
        QVERIFY(_messages.isEmpty());

        // The retry asks again; with the service back the card is there.
        _server.removeFault(id);
        state->retry();
        // retry() must go back to loading at once, before any answer. Otherwise the wait in the
        // next line would end immediately on the old state.
        QVERIFY(state->loading());
        QTRY_VERIFY(!state->loading());
        QVERIFY(!state->unavailable());
        QVERIFY(state->active());
        QCOMPARE(state->planTitle(), paying ? QStringLiteral("Pro Quarterly") : str("consoleFreeTime"));
    }

    void withoutBackendClientTheNoticeSaysSo()
    {
        TestEnv::shareClient(nullptr);
        OverviewSectionState *state = load(QString());
        QVERIFY(state->unavailable());
        QCOMPARE(state->unavailableText(), str("consoleUnavailableNoBackend"));
        // The accessors have to give a sensible text even when no membership was ever read.
        QCOMPARE(state->expiryText(), QStringLiteral("—"));
    }

    void loadsOnceAndDropsAnAnswerForAGoneSection()
    {
        _client = _env.client("demo@tarvolix.test");
        TestEnv::shareClient(_client.get());
        auto state = std::make_unique<OverviewSectionState>();
        QSignalSpy loaded(state.get(), &OverviewSectionState::loadingChanged);
        // A new section counts as loading before start() is called, so the single loadingChanged
        // below is the step to loaded.
        QVERIFY(state->loading());
        state->start();
        // The second start() must do nothing: one change of loading and one device read are
        // expected for both calls together.
        state->start();
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY(!state->loading());
        QCOMPARE(_server.callsTo("/rest/v1/devices").size(), 1);

        // A section closed while its reads are on their way is left alone.
        _server.fault(QJsonObject{{"path", "/rest/v1/my_active_subscription"}, {"delay_ms", 200}});
        auto gone = std::make_unique<OverviewSectionState>();
        gone->start();
        gone.reset();
        // Waits well past the 200 ms delay so that the answer arrives after the section is gone.
        // Nothing is compared; the test passes if the late answer does no harm.
        QTest::qWait(400);
    }
};

// Runs on a QCoreApplication without a GUI, which is enough because only the section's state is
// tested and not its view.
QTEST_GUILESS_MAIN(TestConsoleOverview)
#include "tst_console_overview.moc"
