#include "screens/plans/subscribe_screen_state.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "services/subscription_service.h"

#include <exception>

namespace {

// The screen's purchase messages are fixed English texts.
CheckoutTexts purchaseTexts()
{
    return {
        QStringLiteral("Payment received. Your membership is active."),
        QStringLiteral(
            "Still waiting for the payment result. It will be applied automatically within a couple of minutes."),
        QStringLiteral("Payment did not complete."),
        QStringLiteral("Payment was cancelled."),
        QStringLiteral("Stopped waiting. If you still pay, your plan is applied automatically."),
    };
}

} // namespace

SubscribeScreenState::SubscribeScreenState(QObject *parent)
    : ScreenState(parent)
    , _checkout(purchaseTexts)
{
    // busyPlanId is read through from the checkout, so its change signal is passed on for bindings
    // to this object.
    connect(&_checkout, &CheckoutFlow::busyChanged, this, &SubscribeScreenState::busyChanged);
}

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

// Not held back by _started, unlike start(), so it can load any number of times.
void SubscribeScreenState::retry()
{
    setLoading(true);
    fireAndForget(_loadData(), "subscribeScreen");
}

void SubscribeScreenState::setLoading(bool loading)
{
    // Both flags move together under one signal; a reload after a payment finds them already false
    // and stays silent.
    if (_plansLoading == loading && _subscriptionLoading == loading)
        return;
    _plansLoading = loading;
    _subscriptionLoading = loading;
    Q_EMIT loadingChanged();
}

void SubscribeScreenState::show(const PlansResult &plans, const std::optional<SubscriptionSummary> &subscription)
{
    _subscription = subscription;
    _plansFailed = !plans.ok();
    _cards.setPlans(plansFromOffers(plans.plans));
    _cards.setCurrentId(_subscription ? _subscription->planId : std::nullopt);
    Q_EMIT dataChanged();
}

QCoro::Task<void> SubscribeScreenState::_loadData()
{
    try {
        // Both reads run at once: tasks start when called.
        QCoro::Task<PlansResult> plansRead = SubscriptionService::getPlans();
        QCoro::Task<CurrentSubscription> subscriptionRead = SubscriptionService::getCurrentSubscription();
        const auto plans = co_await alive(this, std::move(plansRead));
        if (!plans)
            co_return;
        const auto current = co_await alive(this, std::move(subscriptionRead));
        if (!current)
            co_return;
        show(*plans, current->subscription);
    } catch (const std::exception &e) {
        tvxlog::error(lcScreens, "subscribeScreen", QStringLiteral("could not load the plans"),
                      QString::fromUtf8(e.what()));
    }
    setLoading(false);
}

void SubscribeScreenState::purchase(int index)
{
    // The index comes from QML and may be out of date after a reload.
    if (index < 0 || index >= _cards.count())
        return;
    const Plan &plan = _cards.plans().at(index);
    // The checkout refuses free plans; their card's button is disabled, this catches the rest.
    if (plan.isFree() || _cards.isCurrent(index))
        return;
    // The id is passed by value, so the coroutine keeps its own copy even if a reload replaces the
    // list that `plan` refers to.
    fireAndForget(_subscribe(plan.id), "subscribeScreen");
}

QCoro::Task<void> SubscribeScreenState::_subscribe(QString planId)
{
    const auto answer = co_await alive(this, _checkout.run(planId));
    if (!answer || !*answer)
        co_return;
    const std::optional<CheckoutOutcome> &outcome = *answer;
    say(outcome->text, outcome->style);
    if (outcome->paid)
        fireAndForget(_loadData(), "subscribeScreen");
}

// --- what the banner shows -------------------------------------------------------------------

QString SubscribeScreenState::_formatDate(const QString &text, const QTimeZone &zone)
{
    const std::optional<QDateTime> instant = SubscriptionSummary::parseTime(text);
    if (!instant)
        return text;
    return instant->toTimeZone(zone).date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString SubscribeScreenState::activeLine() const
{
    if (!_subscription)
        return {};
    return QStringLiteral("Active — ") + _subscription->planName.value_or(QStringLiteral("Plan"));
}

QString SubscribeScreenState::expiryLine() const
{
    if (!_subscription)
        return {};
    if (!_subscription->expiresAt)
        return QStringLiteral("Active");
    return QStringLiteral("Expires ") + _formatDate(*_subscription->expiresAt);
}
