#include "screens/plans/subscribe_screen_state.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "backend/row_values.h"
#include "screens/plans/plan_values.h"
#include "services/subscription_service.h"

#include <exception>

namespace {

bool present(const QVariant &value)
{
    return !RowValues::isAbsent(value);
}

double priceOf(const QVariant &value)
{
    return PlanValues::price(value);
}

QString nameOf(const QVariantMap &plan)
{
    const QVariant name = plan.value(QStringLiteral("name"));
    return present(name) ? RowValues::text(name) : QStringLiteral("Plan");
}

} // namespace

void SubscribeScreenState::componentComplete()
{
    if (_autoStart)
        start();
}

void SubscribeScreenState::start()
{
    if (_started)
        return;
    _started = true;
    fireAndForget(_loadData(), "subscribeScreen");
}

void SubscribeScreenState::retry()
{
    _setLoading(true);
    fireAndForget(_loadData(), "subscribeScreen");
}

void SubscribeScreenState::_setLoading(bool loading)
{
    if (_plansLoading == loading && _subscriptionLoading == loading)
        return;
    _plansLoading = loading;
    _subscriptionLoading = loading;
    Q_EMIT loadingChanged();
}

QCoro::Task<void> SubscribeScreenState::_loadData()
{
    const ScreenGuard guard(this);
    try {
        // Both reads run at once: tasks start when called.
        QCoro::Task<QVariantMap> plansRead = SubscriptionService::getPlans();
        QCoro::Task<QVariantMap> subscriptionRead = SubscriptionService::getCurrentSubscription();
        const QVariantMap plans = co_await std::move(plansRead);
        const QVariantMap current = co_await std::move(subscriptionRead);
        if (!guard.stillShown())
            co_return;
        _plans = plans.value(QStringLiteral("plans")).toList();
        const QVariant subscription = current.value(QStringLiteral("subscription"));
        _subscription = present(subscription) ? std::optional(subscription.toMap()) : std::nullopt;
        Q_EMIT dataChanged();
    } catch (const std::exception &e) {
        tvxlog::error("subscribeScreen", QStringLiteral("could not load the plans"), QString::fromUtf8(e.what()));
        if (!guard.stillShown())
            co_return;
    }
    _setLoading(false);
}

void SubscribeScreenState::purchase(int index)
{
    if (index < 0 || index >= _plans.size())
        return;
    const QVariantMap plan = _plans.at(index).toMap();
    // The checkout refuses free plans; their card's button is disabled, this catches the rest.
    if (planCard(plan).value(QStringLiteral("isFree")).toBool() || _isCurrentPlan(plan, _subscription))
        return;
    fireAndForget(_subscribe(RowValues::text(plan.value(QStringLiteral("id")))), "subscribeScreen");
}

void SubscribeScreenState::_setBusyPlanId(std::optional<QString> id)
{
    if (id == _busyPlanId)
        return;
    _busyPlanId = std::move(id);
    Q_EMIT busyChanged();
}

QCoro::Task<void> SubscribeScreenState::_subscribe(QString planId)
{
    _setBusyPlanId(planId);
    const ScreenGuard guard(this);
    try {
        const QVariantMap result = co_await SubscriptionService::purchasePlan(planId);
        if (!guard.stillShown())
            co_return;
        const QString status = result.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("paid")) {
            say(QStringLiteral("Payment received. Your membership is active."), QStringLiteral("success"));
            fireAndForget(_loadData(), "subscribeScreen");
        } else if (status == QLatin1String("pending")) {
            say(QStringLiteral("Still waiting for the payment result. It will be applied automatically within a couple "
                               "of minutes."),
                QStringLiteral("info"));
        } else {
            const QString message = result.value(QStringLiteral("message")).toString();
            say(message.isEmpty() ? QStringLiteral("Payment did not complete.") : message, QStringLiteral("error"));
        }
    } catch (const std::exception &e) {
        tvxlog::error("subscribeScreen", QStringLiteral("purchase failed"), QString::fromUtf8(e.what()));
        if (!guard.stillShown())
            co_return;
        say(QStringLiteral("Network error. Please try again."), QStringLiteral("error"));
    }
    _setBusyPlanId(std::nullopt);
}

// --- what the cards and the banner show ------------------------------------------------------

QVariantMap SubscribeScreenState::planCard(const QVariantMap &plan)
{
    const QString name = nameOf(plan);
    const double price = priceOf(plan.value(QStringLiteral("price")));
    const qint64 days = PlanValues::count(plan.value(QStringLiteral("duration_days"))).value_or(30);
    const qint64 devices = PlanValues::count(plan.value(QStringLiteral("max_devices"))).value_or(1);
    const QVariant bandwidth = plan.value(QStringLiteral("bandwidth_gb"));

    QStringList lines;
    const QString description = RowValues::text(plan.value(QStringLiteral("description")));
    if (!description.isEmpty())
        lines << description;
    lines << QString::number(devices) + QStringLiteral(" device") + (devices >= 2 ? QStringLiteral("s") : QString());
    lines << (present(bandwidth)
                  ? QString::number(PlanValues::count(bandwidth).value_or(0)) + QStringLiteral("GB bandwidth")
                  : QStringLiteral("Unlimited bandwidth"));
    lines << QString::number(days) + QStringLiteral("-day plan");

    const bool isFree = price <= 0; // a negative price is a broken row, never a checkout
    return {
        {QStringLiteral("id"), RowValues::text(plan.value(QStringLiteral("id")))},
        {QStringLiteral("name"), name},
        {QStringLiteral("symbol"), _planIcon(name)},
        {QStringLiteral("isFree"), isFree},
        {QStringLiteral("priceText"),
         isFree ? QStringLiteral("Free") : QStringLiteral("¥") + QString::number(price, 'f', 2)},
        {QStringLiteral("periodLabel"), price > 0 ? _periodLabel(days) : QString()},
        {QStringLiteral("lines"), lines},
    };
}

QString SubscribeScreenState::_periodLabel(qint64 days)
{
    if (days >= 360 && days <= 372)
        return QStringLiteral("per year");
    if (days >= 88 && days <= 94)
        return QStringLiteral("per quarter");
    if (days >= 28 && days <= 31)
        return QStringLiteral("per month");
    return QStringLiteral("for ") + QString::number(days) + QStringLiteral(" days");
}

QString SubscribeScreenState::_planIcon(const QString &name)
{
    return PlanValues::symbol(name);
}

int SubscribeScreenState::_recommendedIndex(const QVariantList &plans)
{
    int best = -1;
    double bestPerDay = 0;
    for (int i = 0; i < plans.size(); ++i) {
        const QVariantMap plan = plans.at(i).toMap();
        const double price = priceOf(plan.value(QStringLiteral("price")));
        const int days = PlanValues::count(plan.value(QStringLiteral("duration_days"))).value_or(0);
        if (!(price > 0 && days > 0))
            continue;
        const double perDay = price / static_cast<double>(days);
        if (best < 0 || perDay < bestPerDay) {
            best = i;
            bestPerDay = perDay;
        }
    }
    return best < 0 ? 0 : best;
}

bool SubscribeScreenState::_isCurrentPlan(const QVariantMap &plan, const std::optional<QVariantMap> &subscription)
{
    if (!subscription)
        return false;
    const QVariant embedded = subscription->value(QStringLiteral("plan"));
    const QVariant currentId = present(embedded) ? embedded.toMap().value(QStringLiteral("id"))
                                                 : subscription->value(QStringLiteral("plan_id"));
    return RowValues::text(plan.value(QStringLiteral("id"))) == RowValues::text(currentId);
}

QString SubscribeScreenState::_formatDate(const QString &text, const QTimeZone &zone)
{
    const std::optional<QDateTime> instant = RowValues::parseIsoDateTime(text);
    if (!instant)
        return text;
    return instant->toTimeZone(zone).date().toString(QStringLiteral("yyyy-MM-dd"));
}

QVariantList SubscribeScreenState::cards() const
{
    const int recommended = _recommendedIndex(_plans);
    QVariantList list;
    list.reserve(_plans.size());
    for (int i = 0; i < _plans.size(); ++i) {
        const QVariantMap plan = _plans.at(i).toMap();
        QVariantMap card = planCard(plan);
        card.insert(QStringLiteral("recommended"), i == recommended);
        card.insert(QStringLiteral("current"), _isCurrentPlan(plan, _subscription));
        list.append(card);
    }
    return list;
}

QString SubscribeScreenState::activeLine() const
{
    if (!_subscription)
        return {};
    const QVariant plan = _subscription->value(QStringLiteral("plan"));
    const QVariant name = present(plan) ? plan.toMap().value(QStringLiteral("name")) : QVariant();
    return QStringLiteral("Active — ") + (present(name) ? RowValues::text(name) : QStringLiteral("Plan"));
}

QString SubscribeScreenState::expiryLine() const
{
    if (!_subscription)
        return {};
    const QVariant expires = _subscription->value(QStringLiteral("expires_at"));
    if (!present(expires))
        return QStringLiteral("Active");
    return QStringLiteral("Expires ") + _formatDate(RowValues::text(expires));
}
