/*
 * Reads a user's plans, entitlement and subscriptions from the backend and carries a purchase from
 * checkout to the final state of its order. Each operation resolves the client afresh through one
 * shared reference and turns a missing client or a failed request into a plain result.
 * purchasePlan chains the others: startCheckout obtains the payment address, the system browser
 * opens it, and waitForOrderPaid polls the order. The two order timings are process-wide and
 * changeable, so tests that shorten them should call resetForTesting afterwards.
 */
#include "services/subscription_service.h"

#include "core/build_settings.h"
#include "core/log.h"
#include "backend/client_ref.h"
#include "backend/row_values.h"
#include "platform/desktop_platform.h"
#include "services/plan_values.h"

#include <QUrl>
#include <QCoroTimer>

#include <exception>

using namespace std::chrono_literals;

namespace {

BackendClientRef _supabase;
constexpr std::chrono::milliseconds kOrderWatch = 180s;
constexpr std::chrono::milliseconds kOrderPause = 3s;
// The working copies that waitForOrderPaid reads; the constants above stay as the values to return
// to.
std::chrono::milliseconds g_orderWatch = kOrderWatch;
std::chrono::milliseconds g_orderPause = kOrderPause;

// An exception while resolving becomes nullptr, so callers need just one check and can call this
// outside their try blocks.
BackendClient *_resolveClient()
{
    try {
        return _supabase.get();
    } catch (...) {
        return nullptr;
    }
}

// An ISO-8601 date-time text, in UTC; none for anything else.
std::optional<QDateTime> utcTime(const QVariant &value)
{
    return RowValues::isoDateTime(value);
}

// Builds a result map from key and value pairs. A repeated key keeps its last value, and a default
// QVariant stays in the map as a null entry, so contains is still true for it.
QVariantMap record(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap m;
    for (const auto &[k, v] : entries)
        m.insert(k, v);
    return m;
}

} // namespace

QVariant SubscriptionService::_planPrice(const QVariantMap &subscription)
{
    const QVariant plan = subscription.value(QStringLiteral("plan"));
    // An absent plan, a null or a list all give a null QVariant here instead of a price of zero,
    // which lets the caller tell "unknown" from "free".
    if (plan.typeId() != QMetaType::QVariantMap)
        return {};
    return plan.toMap().value(QStringLiteral("price"));
}

// A missing client and a failed query both give an empty list, so the caller cannot tell them from
// a backend without active plans. No session is required here, unlike in the other queries.
QCoro::Task<QVariantMap> SubscriptionService::getPlans()
{
    const QString key = QStringLiteral("plans");
    BackendClient *client = _resolveClient();
    if (!client)
        co_return record({{key, QVariantList()}});
    try {
        const QVariantList rows = co_await client->select(RestQuery(QStringLiteral("plans"))
                                                              .select(QStringLiteral("*"))
                                                              .eq(QStringLiteral("is_active"), true)
                                                              .orderBy(QStringLiteral("price"), true));
        co_return record({{key, rows}});
    } catch (const std::exception &) {
        co_return record({{key, QVariantList()}});
    }
}

// None covers several cases alike: no client, no session, no row, a failed read, or an expires_at
// that is not a date-time. The date is returned even when it lies in the past, so comparing it
// with the present is up to the caller.
QCoro::Task<std::optional<QDateTime>> SubscriptionService::getMyEntitlement()
{
    BackendClient *client = _resolveClient();
    if (!client || !client->currentSession())
        co_return std::nullopt;
    try {
        const std::optional<QVariantMap> row =
            co_await client->selectMaybeSingle(RestQuery(QStringLiteral("my_entitlement")));
        if (!row)
            co_return std::nullopt;
        co_return utcTime(row->value(QStringLiteral("expires_at")));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Reads the view first and falls back to the table only if that read throws. The row found is then
// checked for expiry and price, and brought to one shape with a nested plan. A null subscription
// without a reason means that nobody is signed in or that no row was found.
QCoro::Task<QVariantMap> SubscriptionService::getCurrentSubscription()
{
    const QString key = QStringLiteral("subscription");
    BackendClient *client = _resolveClient();
    if (!client)
        co_return record({{key, QVariant()}, {QStringLiteral("reason"), QStringLiteral("no_backend")}});
    const std::optional<AuthUser> user = client->currentUser();
    // The user id is needed as well as the session, because the fallback query filters by it.
    if (!client->currentSession() || !user || user->id.isEmpty())
        co_return record({{key, QVariant()}});

    std::optional<QVariantMap> row;
    // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the
    // second query runs after it. The flag also keeps a failed view apart from one that answered
    // without a row, which is a valid "no subscription" and must not trigger the fallback.
    bool viewFailed = false;
    try {
        row = co_await client->selectMaybeSingle(RestQuery(QStringLiteral("my_active_subscription")));
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "SubscriptionService",
                      QStringLiteral("my_active_subscription unreadable, reading subscriptions"), errorDetail(e));
        viewFailed = true;
    }
    if (viewFailed) {
        try {
            // Reproduces the view's job from the table: this user's active rows, newest first, cut
            // to one. The plan is embedded as a nested map here, so its price is found through
            // _planPrice.
            const QVariantList rows =
                co_await client->select(RestQuery(QStringLiteral("subscriptions"))
                                            .select(QStringLiteral("*,plan:plans(*)"))
                                            .eq(QStringLiteral("user_id"), user->id)
                                            .eq(QStringLiteral("status"), QStringLiteral("active"))
                                            .orderBy(QStringLiteral("created_at"), false)
                                            .limit(1));
            if (!rows.isEmpty())
                row = rows.first().toMap();
        } catch (const std::exception &e) {
            tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("subscriptions unreadable too"),
                          errorDetail(e));
            // Said as such: "no subscription" would tell the account it has no plan.
            co_return record({{key, QVariant()}, {QStringLiteral("reason"), QStringLiteral("query_failed")}});
        }
    }
    if (!row)
        co_return record({{key, QVariant()}});

    QVariantMap sub = *row;
    const std::optional<QDateTime> expiry = utcTime(sub.value(QStringLiteral("expires_at")));
    const QVariant flatPrice = sub.value(QStringLiteral("plan_price"));
    // The flat plan_price column wins, and the embedded plan is asked only when that column is
    // null or absent. A flat price of 0 is not null, so it stands and marks the plan as free.
    const double price = PlanValues::price(flatPrice.isNull() ? _planPrice(sub) : flatPrice);
    // Tested before the price rule, so a dated row that has run out is reported as "expired"
    // whatever it costs. A row whose end is exactly now has already expired.
    if (expiry && *expiry <= QDateTime::currentDateTimeUtc())
        co_return record({{key, QVariant()}, {QStringLiteral("reason"), QStringLiteral("expired")}});
    // A paid plan must show when it ends. A price of 5 without a readable date is refused here,
    // while a price of 0 without one passes as an open-ended free plan.
    if (price > 0 && !expiry)
        co_return record({{key, QVariant()}, {QStringLiteral("reason"), QStringLiteral("unverified_no_expiry")}});
    // Gives a row with flat columns the same nested plan as the table query, so callers read one
    // shape. For example, plan_id 7 and plan_name "Basic" become plan {"id": 7, "name": "Basic",
    // "price": ...}. An existing plan is left untouched.
    if (sub.value(QStringLiteral("plan")).isNull() && !sub.value(QStringLiteral("plan_name")).isNull()) {
        sub.insert(QStringLiteral("plan"),
                   record({{QStringLiteral("id"), sub.value(QStringLiteral("plan_id"))},
                           {QStringLiteral("name"), sub.value(QStringLiteral("plan_name"))},
                           {QStringLiteral("price"), sub.value(QStringLiteral("plan_price"))}}));
    }
    co_return record({{key, sub}});
}

// None means there is nothing to show: no session, no row, no token or a failed read. A row that
// exists but cannot be used is answered with available set to false and a reason, so the caller
// can explain it.
QCoro::Task<std::optional<QVariantMap>> SubscriptionService::getProxySubscription()
{
    BackendClient *client = _resolveClient();
    if (!client || !client->currentSession())
        co_return std::nullopt;
    const std::optional<AuthUser> user = client->currentUser();
    if (!user || user->id.isEmpty())
        co_return std::nullopt;
    try {
        const std::optional<QVariantMap> row =
            co_await client->selectMaybeSingle(RestQuery(QStringLiteral("proxy_subscriptions"))
                                                   .select(QStringLiteral("*"))
                                                   .eq(QStringLiteral("user_id"), user->id));
        if (!row)
            co_return std::nullopt;
        const QVariant enabledValue = row->value(QStringLiteral("enabled"));
        // Only a real boolean true enables the link; the text "true" or the number 1 counts as
        // disabled.
        const bool enabled = enabledValue.typeId() == QMetaType::Bool && enabledValue.toBool();
        const QVariant expiresAt = row->value(QStringLiteral("expires_at"));
        const std::optional<QDateTime> expiry = utcTime(expiresAt);
        // Without a readable date the link is not treated as expired.
        const bool expired = expiry && *expiry < QDateTime::currentDateTimeUtc();
        if (!enabled || expired) {
            // When a row is both disabled and expired, the reason given is "disabled".
            co_return record(
                {{QStringLiteral("available"), false},
                 {QStringLiteral("reason"), enabled ? QStringLiteral("expired") : QStringLiteral("disabled")},
                 {QStringLiteral("expires_at"), expiresAt}});
        }
        const QVariant tokenValue = row->value(QStringLiteral("token"));
        const QString token = tokenValue.isNull() ? QString() : tokenValue.toString();
        if (token.isEmpty())
            co_return std::nullopt;
        co_return record({{QStringLiteral("available"), true},
                          {QStringLiteral("url"), BuildSettings::proxySubscriptionBaseUrl() + QLatin1Char('/') + token},
                          {QStringLiteral("expires_at"), expiresAt},
                          {QStringLiteral("bytes_used"), row->value(QStringLiteral("bytes_used"))},
                          {QStringLiteral("bytes_limit"), row->value(QStringLiteral("bytes_limit"))}});
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("could not read the proxy subscription"),
                      errorDetail(e));
        co_return std::nullopt;
    }
}

// Asks the backend function for a payment page. Success is recognised by the "url" key, which is
// how purchasePlan decides whether to go on; every other path returns only a message.
QCoro::Task<QVariantMap> SubscriptionService::startCheckout(QString planId)
{
    const QString message = QStringLiteral("message");
    BackendClient *client = _resolveClient();
    if (!client)
        co_return record({{message, QStringLiteral("Backend is not configured.")}});
    if (!client->currentSession())
        co_return record({{message, QStringLiteral("Not logged in")}});
    try {
        QVariantMap body;
        body.insert(QStringLiteral("plan_id"), planId);
        const FunctionResponse r = co_await client->invoke(QStringLiteral("create-checkout"), body);
        // An answer that is not a map is replaced by an empty one, so the lookups below find
        // nothing and the closing message is used.
        const QVariantMap data = r.data.typeId() == QMetaType::QVariantMap ? r.data.toMap() : QVariantMap();
        const QVariant url = data.value(QStringLiteral("url"));
        if (url.typeId() == QMetaType::QString) {
            const QVariant orderNo = data.value(QStringLiteral("out_trade_no"));
            // A missing order number stays a null QVariant instead of becoming an empty text,
            // because purchasePlan tests for null to decide whether there is an order to watch.
            co_return record(
                {{QStringLiteral("url"), url.toString()},
                 {QStringLiteral("outTradeNo"), orderNo.isNull() ? QVariant() : QVariant(orderNo.toString())}});
        }
        const QVariant text = data.value(message);
        if (text.typeId() == QMetaType::QString)
            co_return record({{message, text.toString()}});
        co_return record({{message, QStringLiteral("Checkout did not return a payment URL.")}});
    } catch (const FunctionError &e) {
        // Handled apart from other exceptions because the HTTP status is available here, and 404
        // gets its own explanation.
        tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("checkout refused"), errorDetail(e));
        if (e.status() == 404)
            co_return record({{message,
                               QStringLiteral("Payments are not configured yet. Deploy the \"create-checkout\" Edge "
                                              "Function to enable subscriptions.")}});
        co_return record({{message, QStringLiteral("Checkout failed (%1).").arg(e.status())}});
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("checkout failed"), errorDetail(e));
        co_return record({{message, QStringLiteral("Checkout failed: ") + errorText(e)}});
    }
}

// Does not return until the order is settled or the watch runs out, which can take minutes.
// "failed" can come from a step here, with a message, or from the order itself, without one.
QCoro::Task<QVariantMap> SubscriptionService::purchasePlan(QString planId)
{
    const QVariantMap checkout = co_await startCheckout(planId);
    const QString status = QStringLiteral("status");
    const QString failed = QStringLiteral("failed");
    if (!checkout.contains(QStringLiteral("url"))) {
        const QString why = checkout.value(QStringLiteral("message")).toString();
        co_return record(
            {{status, failed},
             {QStringLiteral("message"), why.isEmpty() ? QStringLiteral("Checkout could not be started.") : why}});
    }
    const QString urlText = checkout.value(QStringLiteral("url")).toString();
    // Read as a browser would (an unencoded blank, brace or bar is fine); only a web page is
    // handed to the browser, since another scheme could start any program.
    const QUrl url(urlText.trimmed(), QUrl::TolerantMode);
    const bool web = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    if (!web)
        co_return record(
            {{status, failed}, {QStringLiteral("message"), QStringLiteral("Checkout returned an invalid URL.")}});
    if (!DesktopPlatform::openUrl(url)) {
        // The address is returned with the failure, so the caller still has it after the browser
        // could not be started.
        co_return record({{status, failed},
                          {QStringLiteral("message"), QStringLiteral("Could not open the payment page.")},
                          {QStringLiteral("url"), urlText}});
    }
    const QVariant orderNo = checkout.value(QStringLiteral("outTradeNo"));
    // Without an order number there is nothing to poll, so the outcome stays open.
    if (orderNo.isNull())
        co_return record({{status, QStringLiteral("pending")}});
    co_return co_await waitForOrderPaid(orderNo.toString());
}

// Polls the order until it reaches a final state or the watch ends. The order number is taken by
// value because the coroutine uses it again after each suspension, when a caller's own string
// might be gone.
QCoro::Task<QVariantMap> SubscriptionService::waitForOrderPaid(QString outTradeNo)
{
    const QString status = QStringLiteral("status");
    if (!_resolveClient())
        co_return record({{status, QStringLiteral("unknown")}});
    // The steady clock keeps the watch at its length when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + g_orderWatch;
    const QStringList final{QStringLiteral("paid"), QStringLiteral("failed"), QStringLiteral("cancelled"),
                            QStringLiteral("refunded")};
    // With 180 s and a pause of 3 s this makes about 60 rounds at most, fewer when reads are slow.
    // The deadline is checked between rounds only, so a read already under way can overrun it.
    while (std::chrono::steady_clock::now() < deadline) {
        QString state;
        try {
            BackendClient *client = _resolveClient(); // looked up each round: it may have closed meanwhile
            if (!client)
                throw BackendError(QStringLiteral("backend client closed"));
            const std::optional<QVariantMap> row =
                co_await client->selectMaybeSingle(RestQuery(QStringLiteral("orders"))
                                                       .select(QStringLiteral("status"))
                                                       .eq(QStringLiteral("out_trade_no"), outTradeNo));
            if (row && !row->value(status).isNull())
                state = row->value(status).toString();
        } catch (const std::exception &) {
            // A failed read only costs one round.
        }
        // A failed read, a missing row or a null status leaves the state empty, which is not
        // final, so polling goes on. Checking before the pause returns an order that is already
        // paid at once.
        if (final.contains(state))
            co_return record({{status, state}});
        co_await QCoro::sleepFor(g_orderPause);
    }
    // Running out of time says nothing about the payment, so the answer is "pending" and not
    // "failed".
    co_return record({{status, QStringLiteral("pending")}});
}

void SubscriptionService::setOrderWatchForTesting(std::chrono::milliseconds deadline, std::chrono::milliseconds pause)
{
    g_orderWatch = deadline;
    g_orderPause = pause;
}

void SubscriptionService::resetForTesting()
{
    _supabase.resetForTesting();
    g_orderWatch = kOrderWatch;
    g_orderPause = kOrderPause;
}
