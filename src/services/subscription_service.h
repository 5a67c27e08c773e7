#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QList>
#include <QCoroTask>

#include "services/plan_values.h"

#include <chrono>
#include <memory>
#include <optional>

// Why plans could not be read: said as such, so that a failed read never looks like an empty offer.
struct PlansFailure {
    enum class Kind { notConfigured, unreachable, serviceFailed };
    Kind kind = Kind::serviceFailed;
    QString detail; // for the log
};

// The plans on sale, cheapest first, or why they could not be read.
struct PlansResult {
    QList<PlanOffer> plans;
    std::optional<PlansFailure> failure;
    [[nodiscard]] bool ok() const { return !failure; }
};

// Why a checkout could not be started or its payment page not shown.
struct CheckoutFailure {
    enum class Kind {
        notConfigured, // no backend client
        notSignedIn,
        unavailable,    // payments are not set up on the service: checkout is really unavailable
        refused,        // the service answered with an error status
        unreachable,    // no answer
        noPaymentPage,  // an answer without a usable payment page address
        cannotOpenPage, // the browser could not be started; `url` holds the page
    };
    Kind kind = Kind::refused;
    QString detail; // the service's words and status, for the log only
    QString url;    // cannotOpenPage: the page the user may open by hand
    // What the user reads, in the interface language.
    [[nodiscard]] QString text() const;
};

// A checkout the service started: its payment page and, when the service gave one, its order.
struct CheckoutStart {
    QString url;
    std::optional<QString> outTradeNo;
    std::optional<CheckoutFailure> failure;
    [[nodiscard]] bool ok() const { return !failure; }
};

// How the watch of an order ended.
enum class OrderStatus {
    paid,
    pending,   // not settled within the watch
    failed,    // the payment provider declined
    cancelled, // cancelled on the payment page
    refunded,
    stopped, // the user stopped waiting
    unknown, // no backend to ask
};

// A purchase: how its order ended, or why it never got to a payment page.
struct PurchaseResult {
    OrderStatus status = OrderStatus::unknown;
    std::optional<CheckoutFailure> failure; // set only when no payment page was shown
    QString paymentUrl;
};

// What the screens read of a subscription record.
struct SubscriptionSummary {
    // The embedded plan's "id" when the record has an embedded plan (none when it has no id),
    // else "plan_id"; none when empty.
    std::optional<QString> planId;
    std::optional<QString> planName;  // the embedded plan's "name"
    std::optional<QString> expiresAt; // the "expires_at" text
    [[nodiscard]] static SubscriptionSummary of(const QVariantMap &subscription);
    // An ISO-8601 date-time text as an instant (UTC); none when it does not read as one.
    [[nodiscard]] static std::optional<QDateTime> parseTime(const QString &text);
};

// The current subscription: none with or without a reason, or unread.
struct CurrentSubscription {
    std::optional<SubscriptionSummary> subscription;
    bool unread = false; // neither the view nor the table could be read
};

// Set by whoever waits for an order to stop the watch at its next look.
using OrderWatchStop = std::shared_ptr<bool>;

// What the user may use and what they can buy: plans, entitlement, current subscription, the
// proxy-subscription link, and a purchase through the payment page in the system's browser.
// Every operation answers a record (a "none" value is a null QVariant) and never throws.
class SubscriptionService final {
public:
    SubscriptionService() = delete;

    // End of the user's free time (UTC), or none.
    static QCoro::Task<std::optional<QDateTime>> getMyEntitlement();
    // {"subscription": row or null, "reason"?: "no_backend" | "expired" | "unverified_no_expiry" |
    //  "query_failed" (neither the view nor the table could be read)}
    static QCoro::Task<QVariantMap> getCurrentSubscription();
    // getCurrentSubscription, read into what the plan screens use.
    static QCoro::Task<CurrentSubscription> currentSubscription();
    // The active plans, cheapest first; a failed read is a failure, never an empty list.
    static QCoro::Task<PlansResult> getPlans();
    // None, or {"available", "reason"? ("expired" | "disabled"), "url"?, "expires_at", "bytes_used"?, "bytes_limit"?}
    static QCoro::Task<std::optional<QVariantMap>> getProxySubscription();
    // The date part of a proxy record's "expires_at" as stored; empty without one.
    [[nodiscard]] static QString proxyUntilDate(const QVariantMap &record);
    static QCoro::Task<CheckoutStart> startCheckout(QString planId);
    // Hands a payment page to the system's browser: only a web address, since another scheme
    // could start any program. None when it was opened.
    [[nodiscard]] static std::optional<CheckoutFailure> openPaymentPage(const QString &url);
    // Starts the checkout, opens its page and watches the order (see waitForOrderPaid).
    static QCoro::Task<PurchaseResult> purchasePlan(QString planId, OrderWatchStop stop = {});
    // Watches the order until it settles, the watch ends (pending) or `stop` is set (stopped).
    static QCoro::Task<OrderStatus> waitForOrderPaid(QString outTradeNo, OrderWatchStop stop = {});

    // The "price" of the subscription's embedded plan when it is a map, else null.
    [[nodiscard]] static QVariant _planPrice(const QVariantMap &subscription);

    // Tests watch an order for less than the production 180 s, polling faster than every 3 s.
    static void setOrderWatchForTesting(std::chrono::milliseconds deadline, std::chrono::milliseconds pause);
    // Forgets the resolved backend reference and the watch override.
    static void resetForTesting();
};
