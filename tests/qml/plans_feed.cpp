/*
 * Turns plain QML values into the types the plan screens' states take and hands them over through
 * the states' own setters. Plan rows pass through plansOf, which drops inactive offers, and a null
 * subscription or proxy record arrives as none. A null state or checkout pointer makes the call do
 * nothing. The count of opened pages is the one thing kept here.
 */
#include "plans_feed.h"

#include "plan_rows.h"
#include "platform/desktop_platform.h"
#include "screens/plans/checkout_flow.h"
#include "screens/plans/proxy_subscription_screen_state.h"
#include "screens/plans/subscribe_screen_state.h"

namespace {

std::optional<QVariantMap> mapOrNone(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional(value.toMap());
}

} // namespace

void PlansFeed::subscribe(SubscribeScreenState *state, const QVariantList &plans, const QVariant &subscription)
{
    if (!state)
        return;
    state->show(plansOf(plans), summaryOf(subscription));
    state->setLoading(false);
}

void PlansFeed::subscribeLoading(SubscribeScreenState *state)
{
    if (state)
        state->setLoading(true);
}

void PlansFeed::proxy(ProxySubscriptionScreenState *state, const QVariant &record)
{
    if (!state)
        return;
    const std::optional<QVariantMap> m = mapOrNone(record);
    std::optional<ProxySubscription> proxy;
    if (m) {
        using State = ProxySubscription::State;
        const QString reason = m->value(QStringLiteral("reason")).toString();
        proxy = ProxySubscription{};
        // "available" wins over "reason": {"available": false, "reason": "expired"} gives expired,
        // while a false or absent "available" with another reason, or with none, gives disabled.
        proxy->state = m->value(QStringLiteral("available")).toBool() ? State::available
            : reason == QLatin1String("expired")                      ? State::expired
                                                                      : State::disabled;
        proxy->url = m->value(QStringLiteral("url")).toString();
        const QVariant expires = m->value(QStringLiteral("expires_at"));
        if (!expires.isNull())
            proxy->expiresAt = expires.toString();
    }
    state->show(proxy);
}

void PlansFeed::busy(CheckoutFlow *checkout, const QString &planId)
{
    if (checkout)
        checkout->setBusyPlanId(planId.isEmpty() ? std::nullopt : std::optional(planId));
}

void PlansFeed::quietBrowser()
{
    // Each call starts the count again at zero; the opener answers true, so its caller takes the
    // page as opened.
    _opened = 0;
    DesktopPlatform::setUrlOpenerForTesting([this](const QUrl &) {
        ++_opened;
        return true;
    });
}
