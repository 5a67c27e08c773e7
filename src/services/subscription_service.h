#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QCoroTask>

#include <chrono>
#include <optional>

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
    // {"plans": [plan rows, cheapest first]}; empty on any failure.
    static QCoro::Task<QVariantMap> getPlans();
    // None, or {"available", "reason"? ("expired" | "disabled"), "url"?, "expires_at", "bytes_used"?, "bytes_limit"?}
    static QCoro::Task<std::optional<QVariantMap>> getProxySubscription();
    // {"url", "outTradeNo" (text or null)} or {"message"}
    static QCoro::Task<QVariantMap> startCheckout(QString planId);
    // {"status": "paid" | "pending" | "failed" | "cancelled" | "refunded" | "unknown", "message"?, "url"?}
    static QCoro::Task<QVariantMap> purchasePlan(QString planId);
    static QCoro::Task<QVariantMap> waitForOrderPaid(QString outTradeNo);

    // The "price" of the subscription's embedded plan when it is a map, else null.
    [[nodiscard]] static QVariant _planPrice(const QVariantMap &subscription);

    // Tests watch an order for less than the production 180 s, polling faster than every 3 s.
    static void setOrderWatchForTesting(std::chrono::milliseconds deadline, std::chrono::milliseconds pause);
    // Forgets the resolved backend reference and the watch override.
    static void resetForTesting();
};
