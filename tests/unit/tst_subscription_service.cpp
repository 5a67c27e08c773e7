/*
 * Drives SubscriptionService through plans, entitlement, subscription, proxy and checkout calls,
 * with a development server answering in place of the production backend. A test signs in through
 * use(), which installs the client the service will reach, then either reads the seeded data or
 * plants a fault on a route to shape the next answers. Coroutine results are awaited by run() and
 * flattened by the record() overloads, so that one QCOMPARE checks a whole result, including which
 * keys are absent. Server, opened pages and browser action are shared by the tests, so init()
 * resets them before each one. The client has to be shared before the service is called, because
 * the service keeps what it resolved first.
 */
#include "core/build_settings.h"
#include "backend/backend_client.h"
#include "await_task.h"
#include "checkout_browser.h"
#include "test_env.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_platform.h"
#include "services/subscription_service.h"

#include <QHash>
#include <QJsonArray>
#include <QCoroTask>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The results as records, so that a table row can say in one value what came back.
QString kindName(CheckoutFailure::Kind kind)
{
    using K = CheckoutFailure::Kind;
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind that is added later.
    switch (kind) {
    case K::notConfigured:
        return "notConfigured";
    case K::notSignedIn:
        return "notSignedIn";
    case K::unavailable:
        return "unavailable";
    case K::refused:
        return "refused";
    case K::unreachable:
        return "unreachable";
    case K::noPaymentPage:
        return "noPaymentPage";
    case K::cannotOpenPage:
        return "cannotOpenPage";
    }
    // Reached by a value that matches no case. It gives every path a return value and shows up as
    // an odd name in a failed comparison.
    return "?";
}

// A status missing from the table comes out as an empty string, because QHash::value() returns a
// default-constructed value for an unknown key. Add new states here, or their rows compare against
// "".
QVariantMap record(OrderStatus status)
{
    static const QHash<OrderStatus, QString> names{
        {OrderStatus::paid, "paid"},           {OrderStatus::pending, "pending"},   {OrderStatus::failed, "failed"},
        {OrderStatus::cancelled, "cancelled"}, {OrderStatus::refunded, "refunded"}, {OrderStatus::stopped, "stopped"},
        {OrderStatus::unknown, "unknown"}};
    return {{"status", names.value(status)}};
}

// A failure hides the other fields. On success a missing order number stays in the map as a null
// value, so an expected row must list "outTradeNo" even when there is none.
QVariantMap record(const CheckoutStart &start)
{
    if (start.failure)
        return {{"failure", kindName(start.failure->kind)}};
    return {{"url", start.url}, {"outTradeNo", start.outTradeNo ? QVariant(*start.outTradeNo) : QVariant()}};
}

// Builds on the status map and adds keys when they carry something. A paid order is just
// {"status": "paid"}, while a browser that does not open gives status, failure and the url.
QVariantMap record(const PurchaseResult &result)
{
    QVariantMap m = record(result.status);
    if (result.failure) {
        m.insert("failure", kindName(result.failure->kind));
        if (!result.failure->url.isEmpty())
            m.insert("url", result.failure->url);
    }
    return m;
}

// Has two shapes: a nested map of the subscription's fields, or a null subscription with an
// optional reason.
QVariantMap record(const CurrentSubscription &current)
{
    static const QHash<NoSubscription, QString> reasons{{NoSubscription::noBackend, "no_backend"},
                                                        {NoSubscription::expired, "expired"},
                                                        {NoSubscription::unverifiedNoExpiry, "unverified_no_expiry"},
                                                        {NoSubscription::unread, "query_failed"}};
    // The condition tests whether the optional holds a value, and the reference avoids copying the
    // summary.
    if (const std::optional<SubscriptionSummary> &sub = current.subscription) {
        // Keeps "no value" apart from "empty text": the first becomes a null variant, the second
        // an empty string.
        const auto text = [](const std::optional<QString> &t) { return t ? QVariant(*t) : QVariant(); };
        return {{"subscription",
                 QVariantMap{{"planId", text(sub->planId)},
                             {"planName", text(sub->planName)},
                             {"expiresAt", text(sub->expiresAt)},
                             {"maxDevices", sub->maxDevices}}}};
    }
    QVariantMap m{{"subscription", QVariant()}};
    // A reason outside the table adds no key. The tests for a user who simply has no subscription
    // rely on this and expect the null subscription alone.
    if (reasons.contains(current.reason))
        m.insert("reason", reasons.value(current.reason));
    return m;
}

// Returns a QVariant rather than a map, so that "no proxy" is a null variant and can stand
// directly in a data row.
QVariant record(const std::optional<ProxySubscription> &proxy)
{
    if (!proxy)
        return {};
    static const QHash<ProxySubscription::State, QString> states{{ProxySubscription::State::available, "available"},
                                                                 {ProxySubscription::State::expired, "expired"},
                                                                 {ProxySubscription::State::disabled, "disabled"}};
    // The state is present in every record, and the keys below follow only when set. An expected
    // map therefore also proves which fields the reader dropped, such as a negative byte limit.
    QVariantMap m{{"state", states.value(proxy->state)}};
    if (!proxy->url.isEmpty())
        m.insert("url", proxy->url);
    if (proxy->expiresAt)
        m.insert("expires_at", *proxy->expiresAt);
    // Tests for presence, not for a nonzero amount: a known usage of 0 bytes is still recorded.
    if (proxy->bytesUsed)
        m.insert("bytes_used", *proxy->bytesUsed);
    if (proxy->bytesLimit)
        m.insert("bytes_limit", *proxy->bytesLimit);
    return m;
}

// Lists the plan ids in the order received, so sorting is visible. The list is there on failure
// too, which lets a test prove that a failed read delivers no plans.
QVariantMap record(const PlansResult &result)
{
    QVariantList ids;
    for (const PlanOffer &offer : result.plans)
        ids << offer.id;
    QVariantMap m{{"plans", ids}};
    // The failure kind is recorded as its enum number, so expected values have to apply the same
    // int() cast.
    if (result.failure)
        m.insert("failure", int(result.failure->kind));
    return m;
}

} // namespace

// The slots run in declaration order, and a slot named like another with the suffix _data supplies
// its rows. Members outlive the single tests, so whatever a test changes in them must be undone by
// init() or cleanup().
class TestSubscriptionService : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Must stay below _env: members are initialised in declaration order, and this reference is
    // obtained by calling into _env.
    DevServer &_server = _env.startServer();
    // Owns the client. The shared instance is a plain pointer to it, so the sharing has to end
    // before this is reset.
    std::unique_ptr<BackendClient> _client;
    CheckoutBrowser _browser;
    // The addresses handed to the URL opener, in order. Both the scripted browser and the opener
    // in purchaseStops() append here.
    QList<QUrl> _opened;

    // Turns a coroutine into a plain value. Test slots return void and so cannot co_await
    // themselves. The task is moved because QCoro tasks cannot be copied.
    template <typename T>
    static T run(QCoro::Task<T> task)
    {
        return awaitTask(std::move(task));
    }

    // A fresh shared client, signed in as `email` (password "<name>-password-1") unless empty.
    BackendClient *use(const QString &email = {})
    {
        // _client keeps ownership; the returned pointer is good until the next use() or cleanup().
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
        return _client.get();
    }

    // The next read of `route` answers these rows instead of the real ones.
    void answerRows(const QString &route, const QJsonArray &rows)
    {
        // Status 200 with a JSON content type makes this an ordinary successful answer, so the
        // test reaches the reading of the rows and not the error path. With "times" at 1, a second
        // read of the route is no longer covered by it.
        _server.fault({{"path", route},
                       {"status", 200},
                       {"times", 1},
                       {"content_type", "application/json"},
                       {"body", QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))}});
    }

    [[nodiscard]] QList<QJsonObject> callsTo(const QString &route) { return _server.callsTo(route); }

    // Plays the user at the payment page: submits one of its forms ("pay", "fail", "cancel").
    void browserThatClicks(const QString &action)
    {
        // The opener writes through a pointer to _opened, so the list must live as long as the
        // opener is installed. With an empty action the page is opened but the order is left
        // unsettled, which the deadline test depends on.
        DesktopPlatform::setUrlOpenerForTesting(_browser.opener(action, &_opened));
    }

    // Yields an empty map when there is no subscription, since a null variant converts to one. A
    // comparison then fails without a crash.
    static QVariantMap subscription(const CurrentSubscription &result)
    {
        return record(result).value("subscription").toMap();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Away from UTC, so that reading a time without an offset as UTC would show.
        qputenv("TZ", "Asia/Shanghai");
        // A failure in initTestCase() makes Qt Test skip the test functions, so none of them runs
        // in an environment that is not isolated or without its server.
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
    }

    // Runs before every test function and also before every data row. Faults planted without
    // "times" stay in force, so they have to be removed here or they would answer the next row as
    // well.
    void init()
    {
        _server.reset();
        _opened.clear();
        browserThatClicks(QString());
    }

    // The order matters: the shared pointer is withdrawn first and the client destroyed after it,
    // so the shared instance does not point at a deleted object.
    void cleanup()
    {
        TestEnv::shareClient(nullptr);
        _client.reset();
    }

    void withoutBackendEveryCallSaysSo()
    {
        // The instance is cleared before the reset, so that the first call afterwards resolves
        // again and finds no backend.
        BackendClient::setInstanceForTesting(nullptr);
        SubscriptionService::resetForTesting();
        QCOMPARE(record(run(SubscriptionService::getPlans())),
                 (QVariantMap{{"plans", QVariantList()}, {"failure", int(PlansFailure::Kind::notConfigured)}}));
        QCOMPARE(record(run(SubscriptionService::getCurrentSubscription())),
                 (QVariantMap{{"subscription", QVariant()}, {"reason", "no_backend"}}));
        // The two optional results have no place for a reason, so a missing backend looks the same
        // as having nothing.
        QVERIFY(!run(SubscriptionService::getMyEntitlement()));
        QVERIFY(!run(SubscriptionService::getProxySubscription()));
        QCOMPARE(record(run(SubscriptionService::startCheckout("basic-monthly"))),
                 (QVariantMap{{"failure", "notConfigured"}}));
        QCOMPARE(record(run(SubscriptionService::purchasePlan("basic-monthly"))),
                 (QVariantMap{{"status", "failed"}, {"failure", "notConfigured"}}));
        QCOMPARE(record(run(SubscriptionService::waitForOrderPaid("TV1"))), (QVariantMap{{"status", "unknown"}}));
        QVERIFY(_opened.isEmpty());

        // Resolved once: a client opened later is not seen until the process starts again.
        _client = std::make_unique<BackendClient>(_server.directUrl(), _server.anonKey());
        // There is deliberately no resetForTesting() here. The service must go on answering from
        // its earlier resolution, although an instance now exists.
        BackendClient::setInstanceForTesting(_client.get());
        QCOMPARE(run(SubscriptionService::getCurrentSubscription()).reason, NoSubscription::noBackend);
    }

    void plansAreTheActiveOnesCheapestFirst()
    {
        use(); // no session needed
        const PlansResult result = run(SubscriptionService::getPlans());
        // Has to come before the indexing below: QVERIFY leaves the slot when it fails, so
        // plans[1] is not read from a failed result.
        QVERIFY(result.ok());
        QStringList names;
        for (const PlanOffer &p : result.plans)
            names << p.name.value_or(QString());
        QCOMPARE(names, (QStringList{"Free", "Basic Monthly", "Pro Quarterly", "Ultimate Yearly"}));
        QCOMPARE(result.plans[1].id, QStringLiteral("basic-monthly"));
        QCOMPARE(result.plans[1].durationDays, 30); // read once, here
        QCOMPARE(result.plans[1].price, 19.9);

        // A failed read is a failure, never an empty offer.
        _server.fault({{"path", "/rest/v1/plans"}, {"status", 500}, {"body", "{\"message\":\"boom\"}"}, {"times", 1}});
        // A status 500 is an answer and counts as serviceFailed. The dropped connection further
        // down brings no answer at all and counts as unreachable.
        QCOMPARE(record(run(SubscriptionService::getPlans())),
                 (QVariantMap{{"plans", QVariantList()}, {"failure", int(PlansFailure::Kind::serviceFailed)}}));
        _server.fault({{"path", "/rest/v1/plans"}, {"drop", true}});
        QCOMPARE(record(run(SubscriptionService::getPlans())),
                 (QVariantMap{{"plans", QVariantList()}, {"failure", int(PlansFailure::Kind::unreachable)}}));
    }

    void entitlement()
    {
        use();
        QVERIFY(!run(SubscriptionService::getMyEntitlement())); // no session: no request either
        QVERIFY(callsTo("/rest/v1/my_entitlement").isEmpty());

        use("free@tarvolix.test");
        const std::optional<QDateTime> ends = run(SubscriptionService::getMyEntitlement());
        QVERIFY(ends);
        // The process runs in Shanghai time, so a result left in local time would fail here.
        QCOMPARE(ends->timeSpec(), Qt::UTC);
        // The end is relative to the present, so a window is checked instead of an exact time:
        // more than two and less than three days ahead.
        QVERIFY(*ends > QDateTime::currentDateTimeUtc().addDays(2)
                && *ends < QDateTime::currentDateTimeUtc().addDays(3));

        use("noplan@tarvolix.test");
        QVERIFY(!run(SubscriptionService::getMyEntitlement()));
        // An expiry that cannot be parsed counts as no entitlement, not as one without an end.
        answerRows("/rest/v1/my_entitlement", {QJsonObject{{"expires_at", "next week"}}});
        QVERIFY(!run(SubscriptionService::getMyEntitlement()));
    }

    void currentSubscriptionOfSeedUsers()
    {
        // Signed out differs from having no backend: the subscription is null in both cases, but
        // here no reason is given.
        use();
        QCOMPARE(record(run(SubscriptionService::getCurrentSubscription())),
                 (QVariantMap{{"subscription", QVariant()}}));

        use("demo@tarvolix.test");
        const CurrentSubscription demo = run(SubscriptionService::getCurrentSubscription());
        QVERIFY(demo.subscription);
        // The per-user view gives flat plan columns; the plan is read from them.
        QCOMPARE(demo.subscription->planName, QStringLiteral("Pro Quarterly"));
        QCOMPARE(demo.subscription->planId, QStringLiteral("pro-quarterly"));

        // The backend's view leaves out a subscription whose time is up.
        use("lapsed@tarvolix.test");
        QCOMPARE(record(run(SubscriptionService::getCurrentSubscription())),
                 (QVariantMap{{"subscription", QVariant()}}));

        // An answered view with no row is the answer: no second read.
        use("free@tarvolix.test");
        // Forgets the requests made so far, so that the check below sees only those of the next
        // call.
        _server.clearCalls();
        QCOMPARE(record(run(SubscriptionService::getCurrentSubscription())),
                 (QVariantMap{{"subscription", QVariant()}}));
        QVERIFY(callsTo("/rest/v1/subscriptions").isEmpty());
    }

    void unreadableViewFallsBackToTheNewestActiveRow()
    {
        use("demo@tarvolix.test");
        // Planted without "times", so the view also fails for the second call at the end of this
        // test. There both sources are down, and the reason becomes query_failed.
        _server.fault(
            {{"path", "/rest/v1/my_active_subscription"}, {"status", 500}, {"body", "{\"message\":\"view missing\"}"}});
        const CurrentSubscription r = run(SubscriptionService::getCurrentSubscription());
        QVERIFY(r.subscription);
        QCOMPARE(r.subscription->planName, QStringLiteral("Pro Quarterly")); // embedded by the read
        const QList<QJsonObject> reads = callsTo("/rest/v1/subscriptions");
        QCOMPARE(reads.size(), 1);
        // The query travels percent-encoded, so it is decoded before matching. Each part is looked
        // for on its own, which leaves the order of the parameters free. PostgreSQL puts nulls
        // first in a descending sort, so without nullslast a row lacking created_at would pass for
        // the newest.
        const QString query = QUrl::fromPercentEncoding(reads.first().value("query").toString().toUtf8());
        for (const char *part : {"select=*,plan:plans(*)", "user_id=eq.a0000000-0000-4000-8000-000000000001",
                                 "status=eq.active", "order=created_at.desc.nullslast", "limit=1"})
            QVERIFY2(query.contains(QLatin1String(part)), qPrintable(query));

        _server.fault({{"path", "/rest/v1/subscriptions"}, {"status", 500}});
        QCOMPARE(record(run(SubscriptionService::getCurrentSubscription())),
                 (QVariantMap{{"subscription", QVariant()}, {"reason", "query_failed"}}));
    }

    // Rows as a backend may deliver them, read leniently.
    void subscriptionRows_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("reason");
        // ISODate drops the milliseconds, so this time is already reached when the service reads
        // it. That makes "expires now" a stable test of the boundary.
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        const QString later = QDateTime::currentDateTimeUtc().addDays(5).toString(Qt::ISODateWithMs);
        QTest::newRow("expires now") << QJsonObject{{"expires_at", now}, {"plan_price", 9.9}} << "expired";
        QTest::newRow("free, no expiry") << QJsonObject{{"plan_price", 0}} << "";
        QTest::newRow("no price, no expiry") << QJsonObject{{"plan_price", QJsonValue()}} << "";
        QTest::newRow("paid, no expiry") << QJsonObject{{"plan_price", 9.9}} << "unverified_no_expiry";
        // Both columns have the wrong type, with different results: "19.90" still reads as a price
        // above 0, but the number 5 is no date. What remains is a paid plan without a usable
        // expiry.
        QTest::newRow("price as text") << QJsonObject{{"plan_price", "19.90"}, {"expires_at", 5}}
                                       << "unverified_no_expiry";
        QTest::newRow("unparsable expiry")
            << QJsonObject{{"expires_at", "soon"}, {"plan_price", 9.9}} << "unverified_no_expiry";
        // There is no flat plan_price here, so the 49.9 has to come from the embedded plan. If it
        // were missed, the row would pass as free.
        QTest::newRow("embedded plan price")
            << QJsonObject{{"plan", QJsonObject{{"price", 49.9}}}} << "unverified_no_expiry";
        QTest::newRow("unparsable price counts 0") << QJsonObject{{"plan_price", "n/a"}} << "";
        QTest::newRow("offset expiry ahead") << QJsonObject{{"expires_at", later}, {"plan_price", 9.9}} << "";
        // Without an offset the time is local: two hours ago here, not six hours ahead.
        const QString localPast =
            QDateTime::currentDateTime().addSecs(-7200).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // At 12:00 in Shanghai the text says 10:00 and UTC is 04:00. Read as local time it passed
        // two hours ago; read as UTC it would lie six hours ahead and the row would wrongly count
        // as active.
        QTest::newRow("local expiry passed")
            << QJsonObject{{"expires_at", localPast}, {"plan_price", 9.9}} << "expired";
    }
    void subscriptionRows()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, reason);
        use("demo@tarvolix.test");
        answerRows("/rest/v1/my_active_subscription", {row});
        const CurrentSubscription r = run(SubscriptionService::getCurrentSubscription());
        // An empty reason means that the row must be accepted. Only the presence of a subscription
        // is checked then, since these rows vary price and expiry and not the plan's names.
        if (reason.isEmpty())
            QVERIFY(r.subscription);
        else
            QCOMPARE(record(r), (QVariantMap{{"subscription", QVariant()}, {"reason", reason}}));
    }

    void flatPlanColumnsNameThePlan()
    {
        use("demo@tarvolix.test");
        // The price of 0 lets the row pass without an expiry. The numeric id 7 must come out as
        // the text "7", and the absent device limit as 0.
        answerRows("/rest/v1/my_active_subscription",
                   {QJsonObject{{"plan_id", 7}, {"plan_name", "Pro"}, {"plan_price", 0}}});
        QCOMPARE(subscription(run(SubscriptionService::getCurrentSubscription())),
                 (QVariantMap{{"planId", "7"}, {"planName", "Pro"}, {"expiresAt", QVariant()}, {"maxDevices", 0}}));
        // The price is handed back as found, here still the text "5", so turning it into a number
        // is left to the caller. A plan that is not a map gives a null price.
        QCOMPARE(SubscriptionService::_planPrice({{"plan", QVariantMap{{"price", "5"}}}}), QVariant("5"));
        QVERIFY(SubscriptionService::_planPrice({{"plan", "Pro"}}).isNull());
    }

    // How a subscription record reads: the plan name, its limit, and when a reader must not guess.
    void summaryOfARecord_data()
    {
        using M = QVariantMap;
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QVariant>("name"); // null: none
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("wellFormed");
        // Both names are present, and the embedded "Pro" wins over "Flat".
        QTest::newRow("embedded name first")
            << M{{"plan", M{{"name", "Pro"}, {"max_devices", 3}}}, {"plan_name", "Flat"}} << QVariant("Pro") << 3
            << true;
        // Name and limit fall back separately to the flat columns. The limit "4" is text, yet it
        // reads as 4 and the record still counts as well formed.
        QTest::newRow("flat name when the plan has none")
            << M{{"plan", M{{"id", "p"}}}, {"plan_name", "Flat"}, {"max_devices", "4"}} << QVariant("Flat") << 4
            << true;
        QTest::newRow("null plan") << M{{"plan", QVariant()}, {"plan_name", "Flat"}} << QVariant("Flat") << 0 << true;
        QTest::newRow("no name") << M{{"plan", M{}}} << QVariant() << 0 << true;
        // The value stays usable as "7", but wellFormed turns false. A reader can thus tell a
        // converted name from a real one.
        QTest::newRow("a name that is not text") << M{{"plan", M{{"name", 7}}}} << QVariant("7") << 0 << false;
        QTest::newRow("a plan that is not a record") << M{{"plan", "Pro"}} << QVariant() << 0 << false;
    }
    void summaryOfARecord()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QVariant, name);
        // Calls the parser directly, with no client or server involved.
        const SubscriptionSummary summary = SubscriptionSummary::of(row);
        QCOMPARE(summary.planName ? QVariant(*summary.planName) : QVariant(), name);
        QTEST(summary.maxDevices, "limit");
        QTEST(summary.wellFormed, "wellFormed");
    }

    void proxySubscriptionOfSeedUsers()
    {
        use("demo@tarvolix.test");
        const std::optional<ProxySubscription> demo = run(SubscriptionService::getProxySubscription());
        QVERIFY(demo);
        QCOMPARE(demo->state, ProxySubscription::State::available);
        // The address is the configured base, a slash and the token from the row.
        QCOMPARE(demo->url, BuildSettings::proxySubscriptionBaseUrl() + "/demo0proxy0token0f3b9c2a71");
        QCOMPARE(demo->bytesUsed, 1288490188LL);
        // This is 100 times 2^30 bytes, too large for 32 bits, so the counters have to be 64-bit
        // all the way from JSON.
        QCOMPARE(demo->bytesLimit, 107374182400LL);
        QVERIFY(demo->expiresAt);

        use("full@tarvolix.test");
        // Going through a map keeps this from crashing if no proxy comes back: the state would be
        // null and the comparison would fail. It also proves that there is a record before the
        // next line checks that it has no url.
        QCOMPARE(record(run(SubscriptionService::getProxySubscription())).toMap().value("state"), QVariant("disabled"));
        QVERIFY(!record(run(SubscriptionService::getProxySubscription())).toMap().contains("url"));
        use("lapsed@tarvolix.test");
        QCOMPARE(record(run(SubscriptionService::getProxySubscription())).toMap().value("state"), QVariant("expired"));

        use("free@tarvolix.test");
        QVERIFY(!run(SubscriptionService::getProxySubscription()));
        use();
        QVERIFY(!run(SubscriptionService::getProxySubscription()));
    }

    void proxyRows_data()
    {
        const QString past = QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate);
        const QString base = BuildSettings::proxySubscriptionBaseUrl();
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QVariant>("proxy"); // null: none
        // Being disabled takes precedence over being expired. In both rows the token is present,
        // yet no url is expected, because only an available proxy gets one.
        QTest::newRow("disabled and past") << QJsonObject{{"enabled", false}, {"expires_at", past}, {"token", "t"}}
                                           << QVariant(QVariantMap{{"state", "disabled"}, {"expires_at", past}});
        QTest::newRow("enabled, past") << QJsonObject{{"enabled", true}, {"expires_at", past}, {"token", "t"}}
                                       << QVariant(QVariantMap{{"state", "expired"}, {"expires_at", past}});
        // The text "true" is not the boolean true, so the proxy counts as disabled.
        QTest::newRow("only the boolean counts")
            << QJsonObject{{"enabled", "true"}, {"token", "t"}} << QVariant(QVariantMap{{"state", "disabled"}});
        // An enabled row without a token has no address to offer, so the whole proxy is none
        // instead of an available one with an empty url.
        QTest::newRow("empty token") << QJsonObject{{"enabled", true}, {"token", ""}} << QVariant();
        // The usage "12" is text and becomes 12, while the limit of -1 is dropped and leaves no
        // key.
        QTest::newRow("numeric token, counts as text")
            << QJsonObject{{"enabled", true}, {"token", 12345}, {"bytes_used", "12"}, {"bytes_limit", -1}}
            << QVariant(QVariantMap{{"state", "available"}, {"url", base + "/12345"}, {"bytes_used", 12LL}});
    }
    void proxyRows()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QVariant, proxy);
        use("demo@tarvolix.test");
        answerRows("/rest/v1/proxy_subscriptions", {row});
        QCOMPARE(record(run(SubscriptionService::getProxySubscription())), proxy);
    }

    void unreadableProxyIsNoneAndLogged()
    {
        use("demo@tarvolix.test");
        _server.fault({{"path", "/rest/v1/proxy_subscriptions"}, {"status", 500}, {"body", "{\"message\":\"down\"}"}});
        // Must be registered before the call that logs. It also acts as a check: Qt Test fails the
        // function if the announced message does not appear.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^SubscriptionService: could not read the proxy subscription — .+"));
        QVERIFY(!run(SubscriptionService::getProxySubscription()));
    }

    void checkoutAnswers_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QVariantMap>("expected");
        // A 404 means that the checkout function is not there, which is reported as unavailable.
        // The other error statuses below count as refused.
        QTest::newRow("no function") << QJsonObject{{"status", 404}, {"body", "{\"message\":\"Function not found\"}"}}
                                     << QVariantMap{{"failure", "unavailable"}};
        QTest::newRow("502") << QJsonObject{{"status", 502}} << QVariantMap{{"failure", "refused"}};
        QTest::newRow("500") << QJsonObject{{"status", 500}} << QVariantMap{{"failure", "refused"}};
        QTest::newRow("message only") << QJsonObject{{"status", 200}, {"body", "{\"message\":\"Sold out\"}"}}
                                      << QVariantMap{{"failure", "noPaymentPage"}};
        QTest::newRow("no url") << QJsonObject{{"status", 200}, {"body", "{\"link\":\"https://pay.example\"}"}}
                                << QVariantMap{{"failure", "noPaymentPage"}};
        // An address alone is enough for a successful start. The missing order number is kept as
        // null, and purchaseStops() shows what a purchase makes of it.
        QTest::newRow("url without order")
            << QJsonObject{{"status", 200}, {"body", "{\"url\":\"https://pay.example/x\"}"}}
            << QVariantMap{{"url", "https://pay.example/x"}, {"outTradeNo", QVariant()}};
        QTest::newRow("numeric order") << QJsonObject{{"status", 200},
                                                      {"body",
                                                       "{\"url\":\"https://pay.example/x\",\"out_trade_no\":42}"}}
                                       << QVariantMap{{"url", "https://pay.example/x"}, {"outTradeNo", "42"}};
    }
    void checkoutAnswers()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QVariantMap, expected);
        use("demo@tarvolix.test");
        // The rows carry only what differs between them; the route and content type are the same
        // for all and are added here.
        fault.insert("path", "/functions/v1/create-checkout");
        fault.insert("content_type", "application/json");
        _server.fault(fault);
        QCOMPARE(record(run(SubscriptionService::startCheckout("basic-monthly"))), expected);
    }

    void checkoutRefusalsAndTransportFailures()
    {
        use();
        QCOMPARE(record(run(SubscriptionService::startCheckout("basic-monthly"))),
                 (QVariantMap{{"failure", "notSignedIn"}}));
        use("demo@tarvolix.test");
        // The backend itself turns this plan down, with no fault planted, so the refusal comes
        // with its status 400.
        const CheckoutStart refused = run(SubscriptionService::startCheckout("free"));
        QCOMPARE(record(refused), (QVariantMap{{"failure", "refused"}}));
        // The status is for the log; the user reads a text of ours.
        QVERIFY(refused.failure->detail.contains("400"));
        QVERIFY(!refused.failure->text().contains("400"));
        // Dropped every time (Qt resends once on a closed connection by itself).
        _server.fault({{"path", "/functions/v1/create-checkout"}, {"drop", true}});
        const CheckoutStart dropped = run(SubscriptionService::startCheckout("basic-monthly"));
        QCOMPARE(record(dropped), (QVariantMap{{"failure", "unreachable"}}));
        // Nothing retries here, so the text does not say it does.
        QCOMPARE(dropped.failure->text(), AppLocalizations::of().text("authUnreachable"));
        // The drop has no "times" and would also break the successful checkout that follows.
        _server.clearFaults();
        const QVariantMap ok = record(run(SubscriptionService::startCheckout("basic-monthly")));
        QVERIFY(ok.value("outTradeNo").toString().startsWith("TV"));
        // The order number in the address must be the one returned beside it, since the user pays
        // on that page while the service watches that number.
        QCOMPARE(ok.value("url"), QVariant(_server.siteUrl() + "/pay/" + ok.value("outTradeNo").toString()));
    }

    // The user settles the order on the real payment page; the watch sees the final state.
    void purchaseThroughThePaymentPage_data()
    {
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("status");
        QTest::newRow("pay") << "pay"
                             << "paid";
        QTest::newRow("fail") << "fail"
                              << "failed";
        QTest::newRow("cancel") << "cancel"
                                << "cancelled";
    }
    void purchaseThroughThePaymentPage()
    {
        QFETCH(QString, click);
        QFETCH(QString, status);
        use("free@tarvolix.test");
        // The first value is the time after which the watch gives up, the second the pause between
        // two reads. A long limit with a short pause lets the order settle without the deadline
        // interfering.
        SubscriptionService::setOrderWatchForTesting(60s, 200ms);
        browserThatClicks(click);
        QCOMPARE(record(run(SubscriptionService::purchasePlan("basic-monthly"))), (QVariantMap{{"status", status}}));
        QCOMPARE(_opened.size(), 1);
        QVERIFY(_opened.first().path().startsWith("/pay/TV"));
        if (status == QLatin1String("paid")) {
            // The reset discards the resolved client, so the same one is installed again before
            // the next call. The subscription is then read from the server after the payment.
            SubscriptionService::resetForTesting();
            BackendClient::setInstanceForTesting(_client.get());
            const CurrentSubscription now = run(SubscriptionService::getCurrentSubscription());
            QVERIFY(now.subscription);
            QCOMPARE(now.subscription->planName, QStringLiteral("Basic Monthly"));
        }
    }

    void pollingSurvivesFailedReadsAndSeesRefunds()
    {
        use("demo@tarvolix.test");
        SubscriptionService::setOrderWatchForTesting(60s, 100ms);
        const QString order = run(SubscriptionService::startCheckout("basic-monthly")).outTradeNo.value_or(QString());
        // Two failed reads, then the real row: the watch has to go on after both errors and end at
        // the third read, which gives the count of 3 below.
        _server.fault({{"path", "/rest/v1/orders"}, {"status", 500}, {"times", 2}});
        // Sets the state straight in the server's data, as the payment page offers no refund.
        _server.set("orders", {{"out_trade_no", order}}, {{"status", "refunded"}});
        QCOMPARE(record(run(SubscriptionService::waitForOrderPaid(order))), (QVariantMap{{"status", "refunded"}}));
        QCOMPARE(callsTo("/rest/v1/orders").size(), 3);
    }

    void anOrderStillOpenAtTheDeadlineIsPending()
    {
        use("demo@tarvolix.test");
        SubscriptionService::setOrderWatchForTesting(1s, 100ms);
        // init() installed a browser without an action, so no form is submitted and the order
        // stays open until the one-second limit.
        QCOMPARE(record(run(SubscriptionService::purchasePlan("basic-monthly"))), (QVariantMap{{"status", "pending"}}));
        // Only a lower bound, because the number of reads that fit into the second depends on
        // timing. Two are enough to prove that it polled more than once.
        QVERIFY(callsTo("/rest/v1/orders").size() >= 2);
    }

    void purchaseStops_data()
    {
        QTest::addColumn<QString>("checkoutBody");
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<QVariantMap>("expected");
        // The page opens, but without an order number there is nothing to poll. The outcome is
        // unknown rather than failed, hence pending.
        QTest::newRow("unwatchable") << "{\"url\":\"https://pay.example/x\"}" << true
                                     << QVariantMap{{"status", "pending"}};
        // Characters that a strict URL parser would reject must not stop the page from opening.
        // The tripled backslashes leave an escaped quote in the JSON, so the address itself
        // contains "c" in quotes.
        QTest::newRow("blank, brace, quote and bar")
            << "{\"url\":\"https://pay.example/x?item={a b}|\\\"c\\\"\"}" << true << QVariantMap{{"status", "pending"}};
        QTest::newRow("not a URL") << "{\"url\":\"::not a url\"}" << true
                                   << QVariantMap{{"status", "failed"}, {"failure", "noPaymentPage"}};
        // The order number is valid here, so it is the file scheme alone that stops the purchase.
        QTest::newRow("not a web page") << "{\"url\":\"file:///etc/passwd\",\"out_trade_no\":\"TV1\"}" << true
                                        << QVariantMap{{"status", "failed"}, {"failure", "noPaymentPage"}};
        // The address comes back with the failure, so a caller still has it when the browser did
        // not open.
        QTest::newRow("browser fails") << "{\"url\":\"https://pay.example/x\",\"out_trade_no\":\"TV1\"}" << false
                                       << QVariantMap{{"status", "failed"},
                                                      {"failure", "cannotOpenPage"},
                                                      {"url", "https://pay.example/x"}};
        QTest::newRow("no message") << "{\"message\":\"\"}" << true
                                    << QVariantMap{{"status", "failed"}, {"failure", "noPaymentPage"}};
    }
    void purchaseStops()
    {
        QFETCH(QString, checkoutBody);
        QFETCH(bool, browserOpens);
        QFETCH(QVariantMap, expected);
        use("demo@tarvolix.test");
        _server.fault({{"path", "/functions/v1/create-checkout"},
                       {"status", 200},
                       {"content_type", "application/json"},
                       {"body", checkoutBody}});
        // Takes the place of the opener from init(), which puts its own back before the next row.
        // It records the address and returns the outcome the row asks for.
        DesktopPlatform::setUrlOpenerForTesting([this, browserOpens](const QUrl &url) {
            _opened.append(url);
            return browserOpens;
        });
        _server.clearCalls();
        QCOMPARE(record(run(SubscriptionService::purchasePlan("basic-monthly"))), expected);
        // Holds for every row: without an order number or an opened page the purchase ends before
        // the first read of the order.
        QVERIFY(callsTo("/rest/v1/orders").isEmpty());
    }

    // Whoever waits can stop the watch; it ends at its next look, as stopped.
    void aStoppedWatchEndsStopped()
    {
        use("demo@tarvolix.test");
        // The pause of five seconds is far longer than the 300 ms until the stop, so the flag is
        // raised during the first pause.
        SubscriptionService::setOrderWatchForTesting(60s, 5s);
        const QString order = run(SubscriptionService::startCheckout("basic-monthly")).outTradeNo.value_or(QString());
        const OrderWatchStop stop = std::make_shared<bool>(false);
        _server.clearCalls();
        // The lambda holds its own copy of the shared pointer, so the flag stays alive for as long
        // as the timer may fire.
        QTimer::singleShot(300ms, [stop] { *stop = true; });
        QCOMPARE(record(run(SubscriptionService::waitForOrderPaid(order, stop))), (QVariantMap{{"status", "stopped"}}));
        QCOMPARE(callsTo("/rest/v1/orders").size(), 1); // seen within the pause, not after it
    }

    // The installed opener refers to members of this object, so it is removed before the object
    // goes away.
    void cleanupTestCase() { DesktopPlatform::setUrlOpenerForTesting({}); }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include after it is required
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestSubscriptionService)
#include "tst_subscription_service.moc"
