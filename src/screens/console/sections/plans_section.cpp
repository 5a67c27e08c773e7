/*
 * Loads the plans on sale and the account's subscription into tiles, and runs a purchase from a
 * tile through the checkout flow. Both loads and purchases are coroutines started without waiting;
 * each wait goes through alive, and an empty result ends the coroutine before it touches a member.
 * A load ends in show, whether it succeeded or threw, and a paid purchase runs the load again so
 * that the current mark moves to the new plan.
 */
#include "screens/console/sections/plans_section.h"

#include "core/fire_and_forget.h"
#include "core/log.h"

#include <exception>

PlansSectionState::PlansSectionState(QObject *parent)
    : ScreenState(parent)
    , _checkout(&PlansSectionState::_checkoutTexts)
{
    // The tile is marked before busyChanged goes out, so a handler of that signal finds the tiles
    // and busyPlanId in agreement.
    connect(&_checkout, &CheckoutFlow::busyChanged, this, [this] {
        _tiles.setBusyId(_checkout.busyPlanId());
        Q_EMIT busyChanged();
    });
    // showsPaymentNotice depends on the tile count and on the checkout's unavailable flag, so a
    // change of either one has to announce it.
    connect(&_checkout, &CheckoutFlow::unavailableChanged, this, &PlansSectionState::paymentNoticeChanged);
    connect(&_tiles, &PlanListModel::countChanged, this, &PlansSectionState::paymentNoticeChanged);
}

void PlansSectionState::componentComplete()
{
    if (_autoStart)
        start();
}

void PlansSectionState::start()
{
    if (_started)
        return;
    _started = true;
    fireAndForget(_load(), "PlansSection");
}

void PlansSectionState::retry()
{
    // _loading starts out true, so a retry before the first load has finished does nothing.
    if (!_loading)
        fireAndForget(_load(), "PlansSection");
}

void PlansSectionState::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    Q_EMIT loadingChanged();
}

void PlansSectionState::show(const PlansResult &plans, const std::optional<SubscriptionSummary> &subscription)
{
    _subscription = subscription;
    _unavailable = !plans.ok();
    _tiles.setPlans(plansFromOffers(plans.plans));
    _tiles.setCurrentId(_subscription ? _subscription->planId : std::nullopt);
    Q_EMIT tilesChanged();
}

QCoro::Task<void> PlansSectionState::_load()
{
    setLoading(true);
    try {
        // One after the other: the subscription is read once the plans are in.
        const auto plans = co_await alive(this, SubscriptionService::getPlans());
        if (!plans)
            co_return;
        const auto current = co_await alive(this, SubscriptionService::getCurrentSubscription());
        if (!current)
            co_return;
        if (current->unread())
            tvxlog::line(lcScreens, "PlansSection",
                         QStringLiteral("the subscription is unread: no plan is marked current"));
        show(*plans, current->subscription);
    } catch (const std::exception &e) {
        tvxlog::error(lcScreens, "PlansSection", QStringLiteral("could not load the plans"),
                      QString::fromUtf8(e.what()));
        // The failure goes through show like a normal result: the tiles are emptied and
        // unavailable turns true, so no plans from an earlier load stay on offer.
        show(PlansResult{{}, PlansFailure{PlansFailure::Kind::serviceFailed, QString::fromUtf8(e.what())}},
             std::nullopt);
    }
    setLoading(false);
}

void PlansSectionState::purchase(int row)
{
    if (row < 0 || row >= _tiles.count())
        return;
    const Plan &plan = _tiles.plans().at(row);
    if (plan.id.isEmpty() || plan.isFree() || _tiles.isCurrent(row))
        return;
    fireAndForget(_purchase(plan.id), "PlansSection");
}

// The id is taken by value because this coroutine outlives purchase(), and the reload at its end
// replaces the plans the id came from.
QCoro::Task<void> PlansSectionState::_purchase(QString planId)
{
    const auto answer = co_await alive(this, _checkout.run(planId));
    // Two levels can be empty: the outer one from alive, the inner one when the checkout gave no
    // outcome. Neither has a message to say.
    if (!answer || !*answer)
        co_return;
    const std::optional<CheckoutOutcome> &outcome = *answer;
    say(outcome->text, outcome->style);
    if (!outcome->paid)
        co_return;
    // A paid plan is the current one now: the tiles are read again.
    const auto reloaded = co_await alive(this, _load());
    if (!reloaded)
        co_return;
}

CheckoutTexts PlansSectionState::_checkoutTexts()
{
    return {text(u"consolePaymentReceived"), text(u"consolePaymentPending"), text(u"consoleGenericError"),
            text(u"consolePaymentCancelled"), text(u"checkoutStopped")};
}
