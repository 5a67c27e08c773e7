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
    // The embedded plan's "name", else the record's flat "plan_name"; none when neither is there.
    std::optional<QString> planName;
    std::optional<QString> expiresAt; // the "expires_at" text
    // The embedded plan's "max_devices", else the record's own; 0 when absent or not a count.
    int maxDevices = 0;
    // False when "plan" holds something other than a record or a plan name is not text: read
    // leniently above, but a reader that must not guess can tell.
    bool wellFormed = true;
    [[nodiscard]] static SubscriptionSummary of(const QVariantMap &subscription);
    // An ISO-8601 date-time text as an instant (UTC); none when it does not read as one.
    [[nodiscard]] static std::optional<QDateTime> parseTime(const QString &text);
    friend bool operator==(const SubscriptionSummary &, const SubscriptionSummary &) = default;
};

// Why there is no subscription in force.
enum class NoSubscription {
    none,               // simply none (or not signed in)
    noBackend,          // no backend client
    expired,            // the record's time is up
    unverifiedNoExpiry, // a paid plan without an end: not taken on trust
    unread,             // neither the view nor the table could be read: not known
};

// The current subscription, or why there is none.
struct CurrentSubscription {
    std::optional<SubscriptionSummary> subscription;
    NoSubscription reason = NoSubscription::none; // meaningful only without a subscription
    [[nodiscard]] bool unread() const { return !subscription && reason == NoSubscription::unread; }
};

// The user's proxy subscription: its link when it can be used, else why not.
struct ProxySubscription {
    enum class State { available, expired, disabled };
    State state = State::disabled;
    QString url;                      // available only; it carries the secret token
    std::optional<QString> expiresAt; // the row's "expires_at" text as stored
    std::optional<qint64> bytesUsed;  // available only, when the row has them
    std::optional<qint64> bytesLimit;
    // The date part of "expires_at" as stored; empty without one.
    [[nodiscard]] QString untilDate() const { return expiresAt ? expiresAt->left(10) : QString(); }
};

// Set by whoever waits for an order to stop the watch at its next look.
using OrderWatchStop = std::shared_ptr<bool>;

// What the user may use and what they can buy: plans, entitlement, current subscription, the
// proxy-subscription link, and a purchase through the payment page in the system's browser.
// Every operation answers a typed result and never throws.
class SubscriptionService final {
public:
    SubscriptionService() = delete;

    // End of the user's free time (UTC), or none.
    static QCoro::Task<std::optional<QDateTime>> getMyEntitlement();
    // The subscription in force, or why there is none (unread when neither the view nor the
    // table could be read, which is not "none").
    static QCoro::Task<CurrentSubscription> getCurrentSubscription();
    // The active plans, cheapest first; a failed read is a failure, never an empty list.
    static QCoro::Task<PlansResult> getPlans();
    // The proxy subscription, or none (also when it could not be read: the log says so).
    static QCoro::Task<std::optional<ProxySubscription>> getProxySubscription();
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
