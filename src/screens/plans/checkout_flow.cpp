/*
 * Runs a purchase as a coroutine: run() marks the plan busy, awaits the subscription service,
 * turns its record or an exception into a message, and clears the mark. The flow can be destroyed
 * during the wait, so its members are touched afterwards only once the QPointer has been checked.
 */
#include "screens/plans/checkout_flow.h"

#include "core/log.h"
#include "services/subscription_service.h"

#include <QPointer>

#include <exception>

CheckoutFlow::CheckoutFlow(std::function<CheckoutTexts()> texts, QObject *parent)
    : QObject(parent)
    , _texts(std::move(texts))
{}

void CheckoutFlow::setBusyPlanId(std::optional<QString> id)
{
    if (id == _busyPlanId)
        return;
    _busyPlanId = std::move(id);
    Q_EMIT busyChanged();
}

CheckoutOutcome CheckoutFlow::outcomeOf(const QVariantMap &result, const CheckoutTexts &texts)
{
    const QString status = result.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("paid"))
        return {true, texts.paid, QStringLiteral("success")};
    if (status == QLatin1String("pending"))
        return {false, texts.pending, QStringLiteral("info")};
    // A status other than the two above, or none at all, is a failure; the service's own message
    // wins over the general text.
    const QString why = result.value(QStringLiteral("message")).toString();
    return {false, why.isEmpty() ? texts.failed : why, QStringLiteral("error")};
}

QCoro::Task<std::optional<CheckoutOutcome>> CheckoutFlow::run(QString planId)
{
    setBusyPlanId(planId);
    const QPointer<CheckoutFlow> self(this);
    std::optional<CheckoutOutcome> outcome;
    try {
        const QVariantMap result = co_await SubscriptionService::purchasePlan(planId);
        if (!self)
            co_return std::nullopt;
        outcome = outcomeOf(result, _texts());
    } catch (const std::exception &e) {
        // Logging touches no member, so it comes before the check and the failure is recorded even
        // when the flow is gone.
        tvxlog::error(lcScreens, "CheckoutFlow", QStringLiteral("purchase failed"), QString::fromUtf8(e.what()));
        if (!self)
            co_return std::nullopt;
        outcome = CheckoutOutcome{false, _texts().networkError, QStringLiteral("error")};
    }
    setBusyPlanId(std::nullopt);
    co_return outcome;
}
