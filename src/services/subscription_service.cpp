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
#include <exception>

using namespace std::chrono_literals;

namespace {

BackendClientRef _supabase;
constexpr std::chrono::milliseconds kOrderWatch = 180s;
constexpr std::chrono::milliseconds kOrderPause = 3s;
constexpr std::chrono::milliseconds kStopLook = 200ms;
std::chrono::milliseconds g_orderWatch = kOrderWatch;
std::chrono::milliseconds g_orderPause = kOrderPause;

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
        for (const QVariant &row : rows) {
            // Asked for active plans only; a row saying otherwise is still left out.
            PlanOffer offer = PlanOffer::fromRow(row.toMap());
            if (offer.active)
                result.plans.append(std::move(offer));
        }
        co_return result;
    } catch (const std::exception &e) {
        tvxlog::error(lcServices, "SubscriptionService", QStringLiteral("could not read the plans"), errorDetail(e));
        const bool noAnswer = dynamic_cast<const TransportError *>(&e) != nullptr;
        co_return PlansResult{{}, PlansFailure{noAnswer ? Kind::unreachable : Kind::serviceFailed, errorDetail(e)}};
    }
}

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

QCoro::Task<QVariantMap> SubscriptionService::getCurrentSubscription()
{
    const QString key = QStringLiteral("subscription");
    BackendClient *client = _resolveClient();
    if (!client)
        co_return record({{key, QVariant()}, {QStringLiteral("reason"), QStringLiteral("no_backend")}});
    const std::optional<AuthUser> user = client->currentUser();
    if (!client->currentSession() || !user || user->id.isEmpty())
        co_return record({{key, QVariant()}});

    std::optional<QVariantMap> row;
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
    const double price = PlanValues::price(flatPrice.isNull() ? _planPrice(sub) : flatPrice);
    if (expiry && *expiry <= QDateTime::currentDateTimeUtc())
        co_return record({{key, QVariant()}, {QStringLiteral("reason"), QStringLiteral("expired")}});
    if (price > 0 && !expiry)
        co_return record({{key, QVariant()}, {QStringLiteral("reason"), QStringLiteral("unverified_no_expiry")}});
    if (sub.value(QStringLiteral("plan")).isNull() && !sub.value(QStringLiteral("plan_name")).isNull()) {
        sub.insert(QStringLiteral("plan"),
                   record({{QStringLiteral("id"), sub.value(QStringLiteral("plan_id"))},
                           {QStringLiteral("name"), sub.value(QStringLiteral("plan_name"))},
                           {QStringLiteral("price"), sub.value(QStringLiteral("plan_price"))}}));
    }
    co_return record({{key, sub}});
}

SubscriptionSummary SubscriptionSummary::of(const QVariantMap &subscription)
{
    SubscriptionSummary summary;
    const QVariant plan = subscription.value(QStringLiteral("plan"));
    const bool embedded = plan.typeId() == QMetaType::QVariantMap;
    const QVariantMap planRecord = embedded ? plan.toMap() : QVariantMap();
    // A plan record without an id names no plan, whatever "plan_id" says.
    const QVariant id =
        embedded ? planRecord.value(QStringLiteral("id")) : subscription.value(QStringLiteral("plan_id"));
    if (!RowValues::isAbsent(id) && !RowValues::text(id).isEmpty())
        summary.planId = RowValues::text(id);
    const QVariant name = planRecord.value(QStringLiteral("name"));
    if (!RowValues::isAbsent(name))
        summary.planName = RowValues::text(name);
    const QVariant expires = subscription.value(QStringLiteral("expires_at"));
    if (!RowValues::isAbsent(expires))
        summary.expiresAt = RowValues::text(expires);
    return summary;
}

std::optional<QDateTime> SubscriptionSummary::parseTime(const QString &text)
{
    return RowValues::parseIsoDateTime(text);
}

QCoro::Task<CurrentSubscription> SubscriptionService::currentSubscription()
{
    const QVariantMap record = co_await getCurrentSubscription();
    CurrentSubscription current;
    current.unread = record.value(QStringLiteral("reason")) == QVariant(QStringLiteral("query_failed"));
    const QVariant sub = record.value(QStringLiteral("subscription"));
    if (sub.typeId() == QMetaType::QVariantMap)
        current.subscription = SubscriptionSummary::of(sub.toMap());
    co_return current;
}

QString SubscriptionService::proxyUntilDate(const QVariantMap &record)
{
    const QVariant expires = record.value(QStringLiteral("expires_at"));
    return RowValues::isAbsent(expires) ? QString() : RowValues::text(expires).left(10);
}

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
        const bool enabled = enabledValue.typeId() == QMetaType::Bool && enabledValue.toBool();
        const QVariant expiresAt = row->value(QStringLiteral("expires_at"));
        const std::optional<QDateTime> expiry = utcTime(expiresAt);
        const bool expired = expiry && *expiry < QDateTime::currentDateTimeUtc();
        if (!enabled || expired) {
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
        const QVariantMap data = r.data.typeId() == QMetaType::QVariantMap ? r.data.toMap() : QVariantMap();
        const QVariant url = data.value(QStringLiteral("url"));
        if (url.typeId() == QMetaType::QString) {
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
    const bool web = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    if (!web) {
        tvxlog::line(lcServices, "SubscriptionService", QStringLiteral("checkout returned an invalid URL"));
        return CheckoutFailure{Kind::noPaymentPage, QStringLiteral("Checkout returned an invalid URL."), {}};
    }
    if (!DesktopPlatform::openUrl(url)) {
        tvxlog::line(lcServices, "SubscriptionService", QStringLiteral("could not open the payment page"));
        return CheckoutFailure{Kind::cannotOpenPage, QStringLiteral("Could not open the payment page."), urlText};
    }
    return std::nullopt;
}

QCoro::Task<PurchaseResult> SubscriptionService::purchasePlan(QString planId, OrderWatchStop stop)
{
    const CheckoutStart checkout = co_await startCheckout(planId);
    if (!checkout.ok())
        co_return PurchaseResult{OrderStatus::failed, checkout.failure, {}};
    if (const std::optional<CheckoutFailure> notOpened = openPaymentPage(checkout.url))
        co_return PurchaseResult{OrderStatus::failed, notOpened, {}};
    if (!checkout.outTradeNo)
        co_return PurchaseResult{OrderStatus::pending, std::nullopt, checkout.url};
    const OrderStatus status = co_await waitForOrderPaid(*checkout.outTradeNo, std::move(stop));
    co_return PurchaseResult{status, std::nullopt, checkout.url};
}

QCoro::Task<OrderStatus> SubscriptionService::waitForOrderPaid(QString outTradeNo, OrderWatchStop stop)
{
    if (!_resolveClient())
        co_return OrderStatus::unknown;
    const auto stopped = [&stop] { return stop && *stop; };
    const auto deadline = std::chrono::steady_clock::now() + g_orderWatch;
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
        if (settled.contains(state))
            co_return settled.value(state);
        // The pause in short steps, so that a stop is seen soon.
        const auto pauseEnd = std::chrono::steady_clock::now() + g_orderPause;
        while (!stopped() && std::chrono::steady_clock::now() < pauseEnd)
            co_await QCoro::sleepFor(std::min<std::chrono::milliseconds>(
                kStopLook,
                std::chrono::duration_cast<std::chrono::milliseconds>(pauseEnd - std::chrono::steady_clock::now())
                    + 1ms));
    }
    co_return stopped() ? OrderStatus::stopped : OrderStatus::pending;
}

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
    g_orderWatch = deadline;
    g_orderPause = pause;
}

void SubscriptionService::resetForTesting()
{
    _supabase.resetForTesting();
    g_orderWatch = kOrderWatch;
    g_orderPause = kOrderPause;
}
