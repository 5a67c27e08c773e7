// The console's overview: its rules as tables, and its load against the development service
// with the seeded accounts.
#include "backend/backend_client.h"
#include "await_task.h"
#include "screen_messages.h"
#include "test_env.h"
#include "l10n/app_localizations.h"
#include "screens/console/sections/overview_section.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using M = QVariantMap;
using Subscription = std::optional<QVariantMap>;

namespace {
// Id of the account that load() opens with the "full" email. The insert further down goes straight
// to the server, so it must name the owner by id; with another id that account would stay at two
// devices.
const QString kFullId = QStringLiteral("a0000000-0000-4000-8000-000000000007");

// Looks the text up at the moment of the call, so expected values follow the active language
// instead of fixing one wording in the tests.
QString str(const char *key)
{
    return AppLocalizations::of().text(QString::fromLatin1(key));
}
} // namespace

// Two groups of tests share this fixture. The rule tables call static functions of
// OverviewSectionState and need no client, while the load tests run a real section against the
// server that _env starts.
class TestConsoleOverview : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Bound while the test object is constructed, so _env has to stay declared above it. The
    // server is started here, before initTestCase() checks it.
    DevServer &_server = _env.startServer();
    // Owns the client whose raw pointer is handed to shareClient(). It has to live as long as that
    // pointer is shared.
    std::unique_ptr<BackendClient> _client;
    // Declared after _client so that it is destroyed first, and a section does not outlive the
    // client it loads through.
    std::unique_ptr<OverviewSectionState> _state;
    // Filled by recordMessages(). Several tests require it to stay empty, which shows that a
    // failed read is not announced as a message.
    QStringList _messages;

    // A loaded section for `email` (empty: no backend client at all).
    OverviewSectionState *load(const QString &email)
    {
        // An empty email leaves the shared client as it stands. backendTrouble() relies on this to
        // load with a client it has already shared, and the test without a client sets null itself
        // first.
        if (!email.isEmpty()) {
            _client = _env.client(email);
            TestEnv::shareClient(_client.get());
        }
        _state = std::make_unique<OverviewSectionState>();
        // Attached before the load begins, so that messages raised during it are caught too.
        recordMessages(_state.get(), this, _messages);
        // Waits on _load() directly instead of going through start(), so callers can check the
        // results at once. The returned pointer belongs to _state and is valid until cleanup() or
        // the next load().
        awaitTask(_state->_load());
        return _state.get();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // If either check fails, Qt Test skips the test functions, so no load runs against a
        // server that is not ready.
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
    }

    void init()
    {
        // Runs before each data row as well as each function. Faults, inserted devices and
        // recorded calls must not carry over; the exact counts of devices and calls below depend
        // on it.
        _server.reset();
        _messages.clear();
    }

    void cleanup()
    {
        // The order matters: the section goes while its client still exists, then the shared
        // pointer is cleared, and only then is the client destroyed, so the pointer never dangles.
        _state.reset();
        TestEnv::shareClient(nullptr);
        _client.reset();
    }

    // --- rules ---------------------------------------------------------------------------------

    void limitForPlan_data()
    {
        // An empty optional stands for no active subscription. The type given here must be the
        // same one that QFETCH names, or the fetch fails.
        QTest::addColumn<Subscription>("subscription");
        QTest::addColumn<int>("limit");
        // Zero means that no limit is known; usage() below shows the count alone in that case.
        QTest::newRow("none") << Subscription() << 0;
        QTest::newRow("plan record") << Subscription(M{{"plan", M{{"max_devices", 5}}}}) << 5;
        QTest::newRow("plan record without a limit") << Subscription(M{{"plan", M{{"name", "Pro"}}}}) << 0;
        QTest::newRow("text") << Subscription(M{{"plan", M{{"max_devices", "5"}}}}) << 5;
        QTest::newRow("text, not an integer") << Subscription(M{{"plan", M{{"max_devices", "x"}}}}) << 0;
        // Text has to be a whole integer, so "5.9" gives 0, while the number 5.9 in the next row
        // is cut to 5.
        QTest::newRow("text of a fraction") << Subscription(M{{"plan", M{{"max_devices", "5.9"}}}}) << 0;
        QTest::newRow("fraction truncated") << Subscription(M{{"plan", M{{"max_devices", 5.9}}}}) << 5;
        // Truncation goes towards zero: -2.5 becomes -2, not -3.
        QTest::newRow("negative fraction") << Subscription(M{{"max_devices", -2.5}}) << -2;
        // Converting a double that does not fit an int is undefined in C++, so the range has to be
        // checked before the cast. The same holds for the NaN row.
        QTest::newRow("out of range") << Subscription(M{{"max_devices", 1e300}}) << 0;
        QTest::newRow("not a number") << Subscription(M{{"max_devices", qQNaN()}}) << 0;
        // A boolean is not taken as a number, although QVariant would convert true to 1.
        QTest::newRow("truth value") << Subscription(M{{"max_devices", true}}) << 0;
        QTest::newRow("flat, plan not a record") << Subscription(M{{"plan", "pro"}, {"max_devices", 8}}) << 8;
        // The plan's own limit wins; the row's flat one fills in only when the plan has none
        // (the subscription service builds the plan record from the view without it).
        QTest::newRow("plan wins") << Subscription(M{{"plan", M{{"max_devices", 2}}}, {"max_devices", 8}}) << 2;
        QTest::newRow("plan without, row with")
            << Subscription(M{{"plan", M{{"name", "Pro"}, {"price", 49.9}}}, {"max_devices", 5}}) << 5;
        // A plan value that is present but unreadable still blocks the flat one: "x" gives 0 and
        // the 5 is not used. Only a missing key falls through to the row.
        QTest::newRow("plan unreadable, row with")
            << Subscription(M{{"plan", M{{"max_devices", "x"}}}, {"max_devices", 5}}) << 0;
    }
    void limitForPlan()
    {
        QFETCH(Subscription, subscription);
        QFETCH(int, limit);
        QCOMPARE(OverviewSectionState::_limitForPlan(subscription), limit);
    }

    void daysUntil_data()
    {
        QTest::addColumn<QString>("text");
        // An empty optional means no readable date, which must stay distinct from 0, a date less
        // than a day away on either side.
        QTest::addColumn<std::optional<int>>("days");
        QTest::newRow("no text") << QString() << std::optional<int>();
        QTest::newRow("not a date") << "soon" << std::optional<int>();
        // Measured from the fixed 10:00 UTC on 7 March: 36 hours is 1.5 days, cut to 1. Whole
        // 24-hour periods count, not calendar days.
        QTest::newRow("36 h") << "2025-03-08T22:00:00Z" << std::optional(1);
        QTest::newRow("1 d 23 h") << "2025-03-09T09:00:00Z" << std::optional(1);
        // 18:00 at +08:00 is 10:00 UTC, exactly ten days on. Ignoring the offset would also give
        // 10 here, with eight hours left over.
        QTest::newRow("in an offset") << "2025-03-17T18:00:00+08:00" << std::optional(10);
        // Cut towards zero, five hours past is 0 and not -1; 30 hours past is -1.25 days and gives
        // -1.
        QTest::newRow("-5 h") << "2025-03-07T05:00:00Z" << std::optional(0);
        QTest::newRow("-30 h") << "2025-03-06T04:00:00Z" << std::optional(-1);
    }
    void daysUntil()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<int>, days);
        // A fixed clock keeps the expected days independent of when the tests run.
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
        // 20:00 UTC is 04:00 the next morning at UTC+8, so the date has to be taken after the
        // conversion to the zone.
        QTest::newRow("next day in Shanghai") << "2025-03-07T20:00:00Z"
                                              << "Asia/Shanghai"
                                              << "2025/3/8";
        QTest::newRow("unparsable unchanged") << "next week"
                                              << "UTC"
                                              << "next week";
    }
    void formatDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, zone);
        QFETCH(QString, shown);
        // QTimeZone takes its id as a QByteArray, hence the conversion from the QString column.
        QCOMPARE(OverviewSectionState::_formatDate(text, QTimeZone(zone.toLatin1())), shown);
    }

    void planTitle_data()
    {
        QTest::addColumn<Subscription>("subscription");
        QTest::addColumn<QString>("title");
        QTest::newRow("inactive") << Subscription() << str("consoleNoPlan");
        // The name inside the plan record comes before the flat plan_name. The rows below step
        // down from there to plan_name and finally to a general text for an active plan.
        QTest::newRow("plan name") << Subscription(M{{"plan", M{{"name", "Pro"}}}, {"plan_name", "Flat"}}) << "Pro";
        QTest::newRow("plan without a name")
            << Subscription(M{{"plan", M{{"id", 1}}}, {"plan_name", "Flat"}}) << "Flat";
        QTest::newRow("plan not a record") << Subscription(M{{"plan", "x"}, {"plan_name", "Flat"}}) << "Flat";
        QTest::newRow("name as text form") << Subscription(M{{"plan_name", 12}}) << "12";
        // A name that is present but null counts as missing; it must not produce an empty title.
        QTest::newRow("no name anywhere")
            << Subscription(M{{"plan", M{{"name", QVariant()}}}}) << str("consoleActivePlan");
    }
    void planTitle()
    {
        QFETCH(Subscription, subscription);
        QFETCH(QString, title);
        QCOMPARE(OverviewSectionState::_planTitle(subscription), title);
    }

    void usage_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("danger");
        QTest::newRow("within") << 3 << 5 << "3 / 5" << false;
        // Reaching the limit is still allowed; only a count above it is marked as danger.
        QTest::newRow("at the limit") << 2 << 2 << "2 / 2" << false;
        QTest::newRow("over") << 3 << 2 << "3 / 2" << true;
        QTest::newRow("no limit") << 3 << 0 << "3" << false;
        // A limit of zero or below counts as none: no slash is shown and there is no danger,
        // whatever the count.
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

    void reasonKey_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<std::optional<QString>>("key");
        using S = std::optional<QString>;
        QTest::newRow("expired") << false << S("expired") << S("consoleReasonExpired");
        QTest::newRow("unverified") << false << S("unverified_no_expiry") << S("consoleReasonUnverified");
        QTest::newRow("no backend") << false << S("no_backend") << S("consoleReasonNoBackend");
        // A failed query shares its notice with a missing backend, since in both cases the
        // membership could not be read.
        QTest::newRow("unreadable") << false << S("query_failed") << S("consoleReasonNoBackend");
        // An unknown reason still gets the general notice, whereas no reason at all gives no key.
        QTest::newRow("other text") << false << S("banned") << S("consoleReasonNone");
        QTest::newRow("no reason") << false << S() << S();
        QTest::newRow("active, expired") << true << S("expired") << S();
        QTest::newRow("active, other") << true << S("banned") << S();
    }
    void reasonKey()
    {
        QFETCH(bool, active);
        QFETCH(std::optional<QString>, reason);
        QFETCH(std::optional<QString>, key);
        QCOMPARE(OverviewSectionState::_reasonKey(active, reason), key);
    }

    // The card's rows from a fed subscription, against the real clock.
    void fieldRows_data()
    {
        QTest::addColumn<Subscription>("subscription");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("daysLeft"); // empty: no row
        QTest::addColumn<bool>("warning");
        // The rows are built from this moment but checked against a slightly later clock. The
        // extra hour on the 7 and 20 day values keeps that delay from dropping them to 6 and 19.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto at = [](const QDateTime &t) { return t.toString(Qt::ISODateWithMs); };
        // Builds the expected date in the machine's own zone and without padding, so the row holds
        // wherever the tests run.
        const auto local = [](const QDateTime &t) {
            const QDate d = t.toLocalTime().date();
            return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
        };
        const QDateTime in36h = now.addSecs(36 * 3600), in20d = now.addDays(20).addSecs(3600);
        const QDateTime in7d = now.addDays(7).addSecs(3600), ago5h = now.addSecs(-5 * 3600);
        QTest::newRow("36 h") << Subscription(M{{"expires_at", at(in36h)}}) << local(in36h)
                              << AppLocalizations::of().consoleDaysCount(1) << true;
        // Seven days left still warns and twenty does not, so the threshold lies at seven or
        // somewhere between them.
        QTest::newRow("7 days") << Subscription(M{{"expires_at", at(in7d)}}) << local(in7d)
                                << AppLocalizations::of().consoleDaysCount(7) << true;
        QTest::newRow("20 days") << Subscription(M{{"expires_at", at(in20d)}}) << local(in20d)
                                 << AppLocalizations::of().consoleDaysCount(20) << false;
        // Zero whole days with the expiry already past reads as expired today instead of a count
        // of 0 days.
        QTest::newRow("5 h ago") << Subscription(M{{"expires_at", at(ago5h)}}) << local(ago5h)
                                 << str("consoleExpiredToday") << true;
        QTest::newRow("no expiry") << Subscription(M{{"plan_name", "Pro"}}) << "—" << QString() << false;
        // Text that is no date is shown as it came, and without a day count there is neither a
        // days row nor a warning.
        QTest::newRow("unreadable expiry") << Subscription(M{{"expires_at", "later"}}) << "later" << QString() << false;
        QTest::newRow("inactive") << Subscription() << "—" << QString() << false;
    }
    void fieldRows()
    {
        QFETCH(Subscription, subscription);
        QFETCH(QString, expires);
        QFETCH(QString, daysLeft);
        QFETCH(bool, warning);
        OverviewSectionState state;
        // show() feeds the section directly, with no client and no load. Every row passes the
        // reason "expired", so the last check proves that only the missing subscription brings up
        // the notice.
        state.show(subscription, QStringLiteral("expired"), 1);
        QCOMPARE(state.expiryText(), expires);
        QCOMPARE(state.daysLeftShown(), !daysLeft.isEmpty());
        QCOMPARE(state.daysLeftText(), daysLeft);
        QCOMPARE(state.daysLeftWarning(), warning);
        // Whatever the reason says, an active account shows no notice.
        QCOMPARE(state.reasonText(), subscription ? QString() : str("consoleReasonExpired"));
    }

    // --- loads against the development service ------------------------------------------------

    void seededAccounts_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<bool>("danger");
        QTest::addColumn<QString>("notice");
        QTest::newRow("demo") << "demo@tarvolix.test" << true << "Pro Quarterly"
                              << "3 / 5" << false << QString();
        QTest::newRow("full") << "full@tarvolix.test" << true << "Basic Monthly"
                              << "2 / 2" << false << QString();
        // Without a subscription the limit is 0, so usage is the bare count.
        QTest::newRow("free") << "free@tarvolix.test" << false << str("consoleNoPlan") << "0" << false << QString();
        QTest::newRow("noplan") << "noplan@tarvolix.test" << false << str("consoleNoPlan") << "0" << false << QString();
        // The service's view leaves out a lapsed row, so it gives no reason.
        QTest::newRow("lapsed") << "lapsed@tarvolix.test" << false << str("consoleNoPlan") << "0" << false << QString();
    }
    void seededAccounts()
    {
        QFETCH(QString, email);
        QFETCH(bool, active);
        QFETCH(QString, title);
        QFETCH(QString, usage);
        QFETCH(bool, danger);
        QFETCH(QString, notice);
        OverviewSectionState *state = load(email);
        QVERIFY(!state->loading());
        QCOMPARE(state->active(), active);
        QCOMPARE(state->planTitle(), title);
        QCOMPARE(state->usageText(), usage);
        QCOMPARE(state->usageDanger(), danger);
        QCOMPARE(state->reasonText(), notice);
        // The days row follows the active flag here because both active accounts are expected to
        // have a readable expiry date.
        QCOMPARE(state->daysLeftShown(), active);
        QVERIFY(_messages.isEmpty());
    }

    void aDeviceOverTheLimitTurnsTheUsageRed()
    {
        // The added device is marked inactive and still has to count: the two seeded ones and this
        // one make 3 against a limit of 2.
        const QJsonDocument added = _server.control("POST", "insert",
                                                    QJsonObject{{"table", "devices"},
                                                                {"values",
                                                                 QJsonObject{{"user_id", kFullId},
                                                                             {"device_id", "overview-test-third"},
                                                                             {"name", "Spare Laptop"},
                                                                             {"device_type", "linux"},
                                                                             {"is_active", false}}}});
        // Checked before loading, so a rejected insert fails here and not as a puzzling device
        // count later.
        QCOMPARE(added.object().value("inserted").toInt(), 1);
        OverviewSectionState *state = load("full@tarvolix.test");
        QCOMPARE(state->deviceCount(), 3);
        QCOMPARE(state->deviceLimit(), 2);
        QCOMPARE(state->usageText(), QStringLiteral("3 / 2"));
        QVERIFY(state->usageDanger());
    }

    void lapsedReadThroughTheTableIsExpired()
    {
        // With the view unreadable the service reads the row itself and sees it has passed.
        _server.fault(QJsonObject{{"path", "/rest/v1/my_active_subscription"}, {"status", 500}});
        OverviewSectionState *state = load("lapsed@tarvolix.test");
        QVERIFY(!state->active());
        // The same account shows no notice in seededAccounts(), where the view answers; the reason
        // only appears through the fallback read.
        QCOMPARE(state->reasonText(), str("consoleReasonExpired"));
        QVERIFY(!state->daysLeftShown());
    }

    void failingDeviceQueryCountsNone()
    {
        // Only the device read fails, so the membership and its limit of 5 must survive. The count
        // falls back to 0 and no message is raised.
        _server.fault(QJsonObject{{"path", "/rest/v1/devices"}, {"status", 500}});
        OverviewSectionState *state = load("demo@tarvolix.test");
        QVERIFY(state->active());
        QCOMPARE(state->deviceCount(), 0);
        QCOMPARE(state->usageText(), QStringLiteral("0 / 5"));
        QVERIFY(_messages.isEmpty());
    }

    void backendTrouble_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        // The wildcard also covers the table that the fallback reads; failing the view alone would
        // still let the membership be found, as in the lapsed test.
        QTest::newRow("500") << QJsonObject{{"path", "/rest/v1/*"}, {"status", 500}};
        QTest::newRow("gone") << QJsonObject{{"path", "/rest/v1/*"}, {"drop", true}};
    }
    void backendTrouble()
    {
        QFETCH(QJsonObject, fault);
        // The client is created before the fault is set, so only the section's own reads meet the
        // failure. load() then gets an empty email to keep this client.
        _client = _env.client("demo@tarvolix.test");
        TestEnv::shareClient(_client.get());
        _server.fault(fault);
        OverviewSectionState *state = load(QString());
        // Without an answer the membership is unknown, and the notice says the service could
        // not be read rather than that the account has no plan.
        QVERIFY(!state->loading());
        QVERIFY(!state->active());
        QCOMPARE(state->reasonText(), str("consoleReasonNoBackend"));
        QCOMPARE(state->usageText(), QStringLiteral("0"));
        QVERIFY(_messages.isEmpty());
    }

    void withoutBackendClientTheNoticeSaysSo()
    {
        // Has to be cleared here because load() with an empty email does not touch what is shared.
        TestEnv::shareClient(nullptr);
        OverviewSectionState *state = load(QString());
        QVERIFY(!state->active());
        QCOMPARE(state->reasonText(), str("consoleReasonNoBackend"));
        QCOMPARE(state->expiryText(), QStringLiteral("—"));
    }

    void loadsOnceAndDropsAnAnswerForAGoneSection()
    {
        _client = _env.client("demo@tarvolix.test");
        TestEnv::shareClient(_client.get());
        auto state = std::make_unique<OverviewSectionState>();
        // Watching begins before start(), so that no change of the flag is missed.
        QSignalSpy loaded(state.get(), &OverviewSectionState::loadingChanged);
        // A new section counts as loading from construction, before start() is called.
        QVERIFY(state->loading());
        state->start();
        // The second call must have no effect; the single signal and the single device request
        // below both depend on that.
        state->start();
        // Runs the event loop until the load has finished, since start() returns without waiting
        // for it.
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY(!state->loading());
        // The signal count alone could hide a second set of reads that ended without changing the
        // flag, so the server's record of requests is checked as well.
        QCOMPARE(_server.callsTo("/rest/v1/devices").size(), 1);

        // A section closed while its reads are on their way is left alone.
        _server.fault(QJsonObject{{"path", "/rest/v1/my_active_subscription"}, {"delay_ms", 200}});
        // The 200 ms delay ensures that the answer is still outstanding when the section is
        // destroyed.
        auto gone = std::make_unique<OverviewSectionState>();
        gone->start();
        gone.reset();
        // Waits well past the delay so the late answer arrives within this test, while the client
        // is still alive. There is nothing to compare: the test passes if handling that answer
        // does not touch the destroyed section.
        QTest::qWait(400);
    }
};

// Gives the tests a QCoreApplication, whose event loop the network calls and waits need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestConsoleOverview)
#include "tst_console_overview.moc"
