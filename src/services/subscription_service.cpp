/*
 * Reads plans, entitlement, subscription and proxy link from the backend, and takes a purchase
 * from checkout to a settled order. The operations that query the backend are coroutines that look
 * up the shared client first and turn exceptions into typed results or an empty optional. A
 * purchase runs in a fixed order: startCheckout() obtains the page and order number,
 * openPaymentPage() shows the page, and waitForOrderPaid() polls the order. The only state kept
 * here is the client reference and the two watch timings, which tests can change.
 */
#include "services/subscription_service.h"

#include "core/build_settings.h"
#include "core/log.h"
#include "backend/client_ref.h"
#include "backend/row_values.h"
#include "core/backend_errors.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_platform.h"
#include "services/plan_values.h"

#include <QHash>
#include <QUrl>
#include <QCoroTimer>

#include <algorithm>
#include <cmath>
#include <exception>

using namespace std::chrono_literals;

namespace {

BackendClientRef _supabase;
constexpr std::chrono::milliseconds kOrderWatch = 180s;
constexpr std::chrono::milliseconds kOrderPause = 3s;
constexpr std::chrono::milliseconds kStopLook = 200ms;
// The timings in force. They start at the production values, and resetForTesting() puts those
// back.
std::chrono::milliseconds g_orderWatch = kOrderWatch;
std::chrono::milliseconds g_orderPause = kOrderPause;

// Turns a throwing lookup into nullptr, so callers need a single null check. Most of them call
// this outside their try block, where an exception would escape the coroutine.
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

// A byte count as the row gives it (a number or its text); none when absent or not a count.
std::optional<qint64> byteCount(const QVariant &value)
{
    if (RowValues::isAbsent(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Double) {
        // The upper bound lies just below the largest qint64, about 9.22e18, so whatever passes
        // fits the cast. NaN and infinity are turned away by isfinite().
        const double n = value.toDouble();
        // Checked in floating point first: casting an out-of-range double is undefined.
        if (!std::isfinite(n) || n < 0 || n >= 9.2e18)
            return std::nullopt;
        // The cast drops a fraction: 1536.7 becomes 1536.
        return static_cast<qint64>(n);
    }
    bool ok = false;
    // The text has to be a whole number in the qint64 range: " 2048 " gives 2048, while "12.5" and
    // "-1" give none.
    const qint64 n = RowValues::text(value).trimmed().toLongLong(&ok);
    return ok && n >= 0 ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

QVariant SubscriptionService::_planPrice(const QVariantMap &subscription)
{
    // getCurrentSubscription() falls back on this price when the row has no flat "plan_price".
    const QVariant plan = subscription.value(QStringLiteral("plan"));
    if (plan.typeId() != QMetaType::QVariantMap)
        return {};
    return plan.toMap().value(QStringLiteral("price"));
}

QCoro::Task<PlansResult> SubscriptionService::getPlans()
{
    using Kind = PlansFailure::Kind;
    BackendClient *client = _resolveClient();
    if (!client)
        co_return PlansResult{{}, PlansFailure{Kind::notConfigured, QStringLiteral("no backend client")}};
    try {
        const QVariantList rows = co_await client->select(RestQuery(QStringLiteral("plans"))
                                                              .select(QStringLiteral("*"))
                                                              .eq(QStringLiteral("is_active"), true)
                                                              .orderBy(QStringLiteral("price"), true));
        PlansResult result;
        // Rows are appended in the order received, so "cheapest first" rests on the query's
        // ascending sort.
        for (const QVariant &row : rows) {
            // Asked for active plans only; a row saying otherwise is still left out.
            PlanOffer offer = PlanOffer::fromRow(row.toMap());
            if (offer.active)
                result.plans.append(std::move(offer));
        }
        co_return result;
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("could not read the plans"), errorDetail(e));
        // A TransportError means that no answer came. Any other exception, including one thrown
        // while the rows are converted, counts as a failure of the service.
        const bool noAnswer = dynamic_cast<const TransportError *>(&e) != nullptr;
        co_return PlansResult{{}, PlansFailure{noAnswer ? Kind::unreachable : Kind::serviceFailed, errorDetail(e)}};
    }
}

// The query has no user filter, so it relies on the backend to answer for the signed-in account. A
// missing row, an unreadable time and a failed read all give none, and the caller cannot tell them
// apart.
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

// Asks the per-user view first and the "subscriptions" table only if reading the view threw. The
// row found then has to pass the expiry and price checks before it is summarised, so a row alone
// does not mean a subscription in force.
QCoro::Task<CurrentSubscription> SubscriptionService::getCurrentSubscription()
{
    const auto none = [](NoSubscription reason = NoSubscription::none) { return CurrentSubscription{{}, reason}; };
    BackendClient *client = _resolveClient();
    if (!client)
        co_return none(NoSubscription::noBackend);
    // The user id is needed as well as the session, because the fallback query filters by it.
    const std::optional<AuthUser> user = client->currentUser();
    if (!client->currentSession() || !user || user->id.isEmpty())
        co_return none();

    std::optional<QVariantMap> row;
    // Carries the failure out of the handler, since C++ does not allow co_await inside a catch
    // block.
    bool viewFailed = false;
    try {
        row = co_await client->selectMaybeSingle(RestQuery(QStringLiteral("my_active_subscription")));
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "SubscriptionService",
                      QStringLiteral("my_active_subscription unreadable, reading subscriptions"), errorDetail(e));
        viewFailed = true;
    }
    // A view that answers without a row is final and does not lead here; only an exception does.
    if (viewFailed) {
        try {
            // Takes the newest active row and embeds its plan under "plan", the key that
            // _planPrice() and SubscriptionSummary::of() read.
            const QVariantList rows =
                co_await client->select(RestQuery(QStringLiteral("subscriptions"))
                                            .select(QStringLiteral("*,plan:plans(*)"))
                                            .eq(QStringLiteral("user_id"), user->id)
                                            .eq(QStringLiteral("status"), QStringLiteral("active"))
                                            .orderBy(QStringLiteral("created_at"), false)
                                            .limit(1));
            // Without rows `row` stays empty, and the result is a plain "none", not "unread".
            if (!rows.isEmpty())
                row = rows.first().toMap();
        } catch (const std::exception &e) {
            tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("subscriptions unreadable too"),
                          errorDetail(e));
            // Said as such: "no subscription" would tell the account it has no plan.
            co_return none(NoSubscription::unread);
        }
    }
    if (!row)
        co_return none();

    const QVariantMap &sub = *row;
    // An absent and an unreadable time both give none here, so a paid row with a garbled
    // "expires_at" ends as unverifiedNoExpiry.
    const std::optional<QDateTime> expiry = utcTime(sub.value(QStringLiteral("expires_at")));
    const QVariant flatPrice = sub.value(QStringLiteral("plan_price"));
    // A flat price wins whenever it is not null, even if it is 0; the embedded plan is consulted
    // only without one.
    const double price = PlanValues::price(flatPrice.isNull() ? _planPrice(sub) : flatPrice);
    // Applies to free and paid plans alike, and a time equal to now already counts as expired.
    if (expiry && *expiry <= QDateTime::currentDateTimeUtc())
        co_return none(NoSubscription::expired);
    // A price of 9.9 without an expiry is refused, while a price of 0 passes: a free plan may be
    // open-ended.
    if (price > 0 && !expiry)
        co_return none(NoSubscription::unverifiedNoExpiry);
    // A per-user view gives the plan as flat columns, which the summary reads as well.
    co_return CurrentSubscription{SubscriptionSummary::of(sub), NoSubscription::none};
}

// Reads two shapes of record: one with an embedded "plan" map and one with flat columns such as
// "plan_name". It takes what it can from either and notes oddities in wellFormed instead of
// failing.
SubscriptionSummary SubscriptionSummary::of(const QVariantMap &subscription)
{
    SubscriptionSummary summary;
    const QVariant plan = subscription.value(QStringLiteral("plan"));
    const bool embedded = plan.typeId() == QMetaType::QVariantMap;
    const QVariantMap planRecord = embedded ? plan.toMap() : QVariantMap();
    // A "plan" holding, say, the text "pro" clears the flag, but the flat columns are still read.
    if (!embedded && !RowValues::isAbsent(plan))
        summary.wellFormed = false;
    // A plan record without an id names no plan, whatever "plan_id" says.
    const QVariant id =
        embedded ? planRecord.value(QStringLiteral("id")) : subscription.value(QStringLiteral("plan_id"));
    if (!RowValues::isAbsent(id) && !RowValues::text(id).isEmpty())
        summary.planId = RowValues::text(id);
    // Without an embedded plan planRecord is empty, so this lookup finds nothing and the flat
    // column is used.
    QVariant name = planRecord.value(QStringLiteral("name"));
    if (RowValues::isAbsent(name))
        name = subscription.value(QStringLiteral("plan_name"));
    if (!RowValues::isAbsent(name)) {
        summary.planName = RowValues::text(name);
        // A name of 42 is kept as text but clears the flag. The && preserves a false already set
        // by "plan".
        summary.wellFormed = summary.wellFormed && name.typeId() == QMetaType::QString;
    }
    const QVariant expires = subscription.value(QStringLiteral("expires_at"));
    if (!RowValues::isAbsent(expires))
        summary.expiresAt = RowValues::text(expires);
    // A plan record built from a view's flat columns has no limit; the row's own then says it.
    QVariant limit = (embedded ? planRecord : subscription).value(QStringLiteral("max_devices"));
    // This matters only for an embedded plan; otherwise the first lookup has already read the same
    // column.
    if (RowValues::isAbsent(limit))
        limit = subscription.value(QStringLiteral("max_devices"));
    summary.maxDevices = PlanValues::limit(limit);
    return summary;
}

std::optional<QDateTime> SubscriptionSummary::parseTime(const QString &text)
{
    return RowValues::parseIsoDateTime(text);
}

// An expired or disabled subscription is returned with its state but without a link. None covers
// the rest: no session, no row, no token or a failed read.
QCoro::Task<std::optional<ProxySubscription>> SubscriptionService::getProxySubscription()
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
        // Only a real boolean true enables the subscription; the text "true" or the number 1
        // counts as disabled.
        const bool enabled = enabledValue.typeId() == QMetaType::Bool && enabledValue.toBool();
        const QVariant expiresAt = row->value(QStringLiteral("expires_at"));
        const std::optional<QDateTime> expiry = utcTime(expiresAt);
        // A missing or unreadable time does not expire the subscription. Unlike in
        // getCurrentSubscription(), a time equal to now is still in force.
        const bool expired = expiry && *expiry < QDateTime::currentDateTimeUtc();
        ProxySubscription proxy;
        // Set before the early return, so that untilDate() also works for an expired or disabled
        // subscription.
        if (!RowValues::isAbsent(expiresAt))
            proxy.expiresAt = RowValues::text(expiresAt);
        if (!enabled || expired) {
            // Disabled takes precedence: a row that is both disabled and past its time reports
            // disabled.
            proxy.state = enabled ? ProxySubscription::State::expired : ProxySubscription::State::disabled;
            co_return proxy;
        }
        const QVariant tokenValue = row->value(QStringLiteral("token"));
        const QString token = tokenValue.isNull() ? QString() : tokenValue.toString();
        // Without a token the link would be just the base address, so an enabled row lacking one
        // gives none.
        if (token.isEmpty())
            co_return std::nullopt;
        proxy.state = ProxySubscription::State::available;
        proxy.url = BuildSettings::proxySubscriptionBaseUrl() + QLatin1Char('/') + token;
        proxy.bytesUsed = byteCount(row->value(QStringLiteral("bytes_used")));
        proxy.bytesLimit = byteCount(row->value(QStringLiteral("bytes_limit")));
        co_return proxy;
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("could not read the proxy subscription"),
                      errorDetail(e));
        co_return std::nullopt;
    }
}

// The plan id is taken by value so that it lives in the coroutine's frame; a reference could
// dangle once the call is suspended.
QCoro::Task<CheckoutStart> SubscriptionService::startCheckout(QString planId)
{
    using Kind = CheckoutFailure::Kind;
    const auto failed = [](Kind kind, QString detail) {
        return CheckoutStart{{}, std::nullopt, CheckoutFailure{kind, std::move(detail), {}}};
    };
    BackendClient *client = _resolveClient();
    if (!client)
        co_return failed(Kind::notConfigured, QStringLiteral("Backend is not configured."));
    if (!client->currentSession())
        co_return failed(Kind::notSignedIn, QStringLiteral("Not logged in"));
    try {
        QVariantMap body;
        body.insert(QStringLiteral("plan_id"), planId);
        const FunctionResponse r = co_await client->invoke(QStringLiteral("create-checkout"), body);
        // An answer that is not a map becomes an empty one, which has no "url" and so ends as
        // noPaymentPage.
        const QVariantMap data = r.data.typeId() == QMetaType::QVariantMap ? r.data.toMap() : QVariantMap();
        const QVariant url = data.value(QStringLiteral("url"));
        // Only the type is checked here. Whether the text is a usable web address is decided later
        // by openPaymentPage().
        if (url.typeId() == QMetaType::QString) {
            // A missing order number does not fail the checkout: the page can still be paid, but
            // purchasePlan() then has nothing to watch.
            const QVariant orderNo = data.value(QStringLiteral("out_trade_no"));
            co_return CheckoutStart{url.toString(),
                                    RowValues::isAbsent(orderNo) ? std::nullopt : std::optional(orderNo.toString()),
                                    std::nullopt};
        }
        const QString said = RowValues::text(data.value(QStringLiteral("message")));
        tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("checkout gave no payment page"), said);
        co_return failed(Kind::noPaymentPage, said);
    } catch (const FunctionError &e) {
        tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("checkout refused"), errorDetail(e));
        // 404: the checkout function is not deployed, so payments are not set up at all.
        co_return failed(e.status() == 404 ? Kind::unavailable : Kind::refused, errorDetail(e));
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("checkout failed"), errorDetail(e));
        // Whatever is neither a function error nor a transport error is reported as refused.
        const bool noAnswer = dynamic_cast<const TransportError *>(&e) != nullptr;
        co_return failed(noAnswer ? Kind::unreachable : Kind::refused, errorDetail(e));
    }
}

std::optional<CheckoutFailure> SubscriptionService::openPaymentPage(const QString &urlText)
{
    using Kind = CheckoutFailure::Kind;
    // Read as a browser would (an unencoded blank, brace or bar is fine); only a web page is
    // handed to the browser, since another scheme could start any program.
    const QUrl url(urlText.trimmed(), QUrl::TolerantMode);
    // QUrl lower-cases the scheme, so "HTTPS" passes too. A relative text such as "pay/123" has no
    // host and is refused.
    const bool web = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    if (!web) {
        tvxlog::line(lcServices, "SubscriptionService", QStringLiteral("checkout returned an invalid URL"));
        return CheckoutFailure{Kind::noPaymentPage, QStringLiteral("Checkout returned an invalid URL."), {}};
    }
    if (!DesktopPlatform::openUrl(url)) {
        tvxlog::line(lcServices, "SubscriptionService", QStringLiteral("could not open the payment page"));
        // The one failure here that carries the address, as it was received, because the page
        // itself is usable and the user can open it by hand.
        return CheckoutFailure{Kind::cannotOpenPage, QStringLiteral("Could not open the payment page."), urlText};
    }
    return std::nullopt;
}

// Runs the three steps in order and stops at the first that fails. A failure before the page is
// shown gives status failed together with its reason.
QCoro::Task<PurchaseResult> SubscriptionService::purchasePlan(QString planId, OrderWatchStop stop)
{
    const CheckoutStart checkout = co_await startCheckout(planId);
    if (!checkout.ok())
        co_return PurchaseResult{OrderStatus::failed, checkout.failure, {}};
    if (const std::optional<CheckoutFailure> notOpened = openPaymentPage(checkout.url))
        co_return PurchaseResult{OrderStatus::failed, notOpened, {}};
    // Without an order number there is nothing to poll, so the outcome stays open and the caller
    // gets pending at once.
    if (!checkout.outTradeNo)
        co_return PurchaseResult{OrderStatus::pending, std::nullopt, checkout.url};
    // A failed status from the watch comes without a `failure`, which tells a declined order from
    // a checkout that never showed its page.
    const OrderStatus status = co_await waitForOrderPaid(*checkout.outTradeNo, std::move(stop));
    co_return PurchaseResult{status, std::nullopt, checkout.url};
}

// Polls the order's status until it is a final one. With 180 s and a 3 s pause that is at most
// about 60 reads, fewer when the answers are slow.
QCoro::Task<OrderStatus> SubscriptionService::waitForOrderPaid(QString outTradeNo, OrderWatchStop stop)
{
    // Only a client missing at the start gives unknown. One that disappears later costs rounds
    // and, if it stays away, ends in pending.
    if (!_resolveClient())
        co_return OrderStatus::unknown;
    // An empty `stop` pointer means that the watch cannot be stopped from outside.
    const auto stopped = [&stop] { return stop && *stop; };
    // The steady clock keeps a change of the system time from stretching or cutting the watch. The
    // deadline is checked between rounds, so a read or pause already begun may run past it.
    const auto deadline = std::chrono::steady_clock::now() + g_orderWatch;
    // Matching is exact and case-sensitive; a status not listed here keeps the watch going.
    const QHash<QString, OrderStatus> settled{{QStringLiteral("paid"), OrderStatus::paid},
                                              {QStringLiteral("failed"), OrderStatus::failed},
                                              {QStringLiteral("cancelled"), OrderStatus::cancelled},
                                              {QStringLiteral("refunded"), OrderStatus::refunded}};
    while (std::chrono::steady_clock::now() < deadline) {
        if (stopped())
            co_return OrderStatus::stopped;
        QString state;
        try {
            BackendClient *client = _resolveClient(); // looked up each round: it may have closed meanwhile
            if (!client)
                throw BackendError(QStringLiteral("backend client closed"));
            const std::optional<QVariantMap> row =
                co_await client->selectMaybeSingle(RestQuery(QStringLiteral("orders"))
                                                       .select(QStringLiteral("status"))
                                                       .eq(QStringLiteral("out_trade_no"), outTradeNo));
            if (row && !row->value(QStringLiteral("status")).isNull())
                state = row->value(QStringLiteral("status")).toString();
        } catch (const std::exception &) {
            // A failed read only costs one round.
        }
        // After a failed read or a missing row `state` is empty and matches nothing. A final
        // status is returned even if a stop was requested during the read.
        if (settled.contains(state))
            co_return settled.value(state);
        // The pause in short steps, so that a stop is seen soon.
        const auto pauseEnd = std::chrono::steady_clock::now() + g_orderPause;
        // A 3 s pause becomes about 15 sleeps of 200 ms. The cast cuts the remainder to whole
        // milliseconds, so 0.4 ms would become 0; the added 1 ms keeps the last sleep from having
        // no length.
        while (!stopped() && std::chrono::steady_clock::now() < pauseEnd)
            co_await QCoro::sleepFor(std::min<std::chrono::milliseconds>(
                kStopLook,
                std::chrono::duration_cast<std::chrono::milliseconds>(pauseEnd - std::chrono::steady_clock::now())
                    + 1ms));
    }
    // A stop set during the last pause is reported as stopped, although the time has run out as
    // well.
    co_return stopped() ? OrderStatus::stopped : OrderStatus::pending;
}

// Maps the kind to a localised text; `detail` is never shown. Kinds that mean the same to the user
// share a text, and refused and noPaymentPage get the general one at the end.
QString CheckoutFailure::text() const
{
    const auto say = [](TextKey key) { return AppLocalizations::of().text(key); };
    switch (kind) {
    case Kind::notConfigured:
    case Kind::unavailable:
        return say("checkoutUnavailable");
    case Kind::notSignedIn:
        return say("checkoutSignIn");
    case Kind::unreachable:
        return say("authUnreachable");
    case Kind::cannotOpenPage:
        return say("checkoutCannotOpen");
    case Kind::refused:
    case Kind::noPaymentPage:
        break;
    }
    return say("checkoutFailed");
}

void SubscriptionService::setOrderWatchForTesting(std::chrono::milliseconds deadline, std::chrono::milliseconds pause)
{
    // A watch already running keeps its deadline, fixed at its start, but reads the pause anew
    // each round.
    g_orderWatch = deadline;
    g_orderPause = pause;
}

// The timings are globals, so without this call an override would carry over into the next test.
void SubscriptionService::resetForTesting()
{
    _supabase.resetForTesting();
    g_orderWatch = kOrderWatch;
    g_orderPause = kOrderPause;
}
