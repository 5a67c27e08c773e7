/*
 * Loads the plans and then the account's subscription, turns them into tiles for a list model, and
 * buys a plan on request. componentComplete() or start() launches _load(), which hands its results
 * to show(); that works out the current plan's id, drops inactive rows and refills the model.
 * purchase() checks the row and launches _purchase(), which loads again once a payment is in. Both
 * coroutines hold a ScreenGuard and ask it after a co_await before they touch a member again.
 */
#include "screens/console/sections/plans_section.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "backend/row_values.h"
#include "services/subscription_service.h"

#include <cmath>
#include <exception>

PlansSectionState::PlansSectionState(QObject *parent)
    : ScreenState(parent)
    , _checkout(&PlansSectionState::_checkoutTexts)
{
    // The model gets the busy id before busyChanged goes out, so a handler of that signal already
    // finds the right tile marked.
    connect(&_checkout, &CheckoutFlow::busyChanged, this, [this] {
        _tiles.setBusyId(_checkout.busyPlanId());
        Q_EMIT busyChanged();
    });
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

void PlansSectionState::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    // _loading starts as true, so the first load's setLoading(true) emits nothing; a reload after
    // a payment does.
    _loading = loading;
    Q_EMIT loadingChanged();
}

void PlansSectionState::show(const QVariantList &planRows, const std::optional<QVariantMap> &subscription)
{
    _subscription = subscription;
    const std::optional<QString> currentId = _currentPlanId(_subscription);
    QList<PlanTile> tiles;
    for (const QVariant &row : _activePlans(planRows))
        tiles.append(PlanTile::fromRow(row.toMap(), currentId));
    _tiles.setTiles(std::move(tiles));
    Q_EMIT tilesChanged();
}

QCoro::Task<void> PlansSectionState::_load()
{
    const ScreenGuard guard(this);
    setLoading(true);
    try {
        // One after the other: the subscription is read once the plans are in.
        const QVariantMap plans = co_await SubscriptionService::getPlans();
        if (!guard.stillShown())
            co_return;
        const QVariantMap current = co_await SubscriptionService::getCurrentSubscription();
        if (!guard.stillShown())
            co_return;
        const QVariant subscription = current.value(QStringLiteral("subscription"));
        show(plans.value(QStringLiteral("plans")).toList(),
             RowValues::isAbsent(subscription) ? std::nullopt : std::optional(subscription.toMap()));
    } catch (const std::exception &e) {
        tvxlog::error(lcScreens, "PlansSection", QStringLiteral("could not load the plans"),
                      QString::fromUtf8(e.what()));
        // The guard is asked here too, since the exception may have come out of a co_await and
        // setLoading() below uses this object.
        if (!guard.stillShown())
            co_return;
    }
    // Reached after success and after a caught failure; a failed reload keeps the tiles shown
    // before.
    setLoading(false);
}

void PlansSectionState::purchase(int row)
{
    if (row < 0 || row >= _tiles.count())
        return;
    const PlanTile &tile = _tiles.tiles().at(row);
    // Both tests matter: a tile without an id cannot be named to the checkout, and a current or
    // free plan has nothing to buy.
    if (tile.id.isEmpty() || !tile.actionable())
        return;
    fireAndForget(_purchase(tile.id), "PlansSection");
}

// planId is taken by value because the tiles may be replaced while the coroutine is suspended, and
// a reference into them would then dangle.
QCoro::Task<void> PlansSectionState::_purchase(QString planId)
{
    const ScreenGuard guard(this);
    const std::optional<CheckoutOutcome> outcome = co_await _checkout.run(planId);
    if (!guard.stillShown() || !outcome)
        co_return;
    say(outcome->text, outcome->style);
    // Loading again moves the current mark to the plan just paid for; an unpaid outcome changes no
    // tile.
    if (outcome->paid)
        co_await _load();
}

CheckoutTexts PlansSectionState::_checkoutTexts()
{
    return {text(QStringLiteral("consolePaymentReceived")), text(QStringLiteral("consolePaymentPending")),
            text(QStringLiteral("consoleGenericError")), text(QStringLiteral("consoleGenericError"))};
}

// --- pure parts ------------------------------------------------------------------------------

std::optional<QString> PlansSectionState::_currentPlanId(const std::optional<QVariantMap> &subscription)
{
    if (!subscription)
        return std::nullopt;
    const QVariant plan = subscription->value(QStringLiteral("plan"));
    // A plan record without an id names no plan, whatever "plan_id" says.
    const QVariant id = plan.typeId() == QMetaType::QVariantMap ? plan.toMap().value(QStringLiteral("id"))
                                                                : subscription->value(QStringLiteral("plan_id"));
    const QString idText = RowValues::text(id);
    // An empty id would mark every plan row that lacks one.
    if (idText.isEmpty())
        return std::nullopt;
    return idText;
}

QString PlansSectionState::_formatPrice(double price)
{
    // 30.0 equals its floor and gives "¥30"; 19.9 does not and gives "¥19.90". Infinity also
    // equals its floor, so isfinite() keeps it from counting as whole.
    const bool whole = std::isfinite(price) && std::floor(price) == price;
    return QStringLiteral("¥") + QString::number(price, 'f', whole ? 0 : 2);
}

QString PlansSectionState::_asCountLabel(const QVariant &value)
{
    const QString written = RowValues::text(value);
    bool ok = false;
    // Whole numbers are tried first because a double cannot hold every large integer exactly.
    // "2.6" fails here, is read as a double and rounds to "3"; "abc" fails both and comes back as
    // written.
    const qlonglong whole = written.trimmed().toLongLong(&ok);
    if (ok)
        return QString::number(whole);
    const double number = written.trimmed().toDouble(&ok);
    if (ok && std::isfinite(number))
        return QString::number(std::round(number) + 0.0, 'f', 0); // + 0.0: never "-0"
    return written;
}

QVariantList PlansSectionState::_activePlans(const QVariantList &rows)
{
    QVariantList active;
    for (const QVariant &row : rows) {
        const QVariant flag = row.toMap().value(QStringLiteral("is_active"));
        // Just a real boolean false hides a plan: a row with no "is_active", or with the number 0
        // there, stays in.
        if (flag.typeId() == QMetaType::Bool && !flag.toBool())
            continue;
        active.append(row);
    }
    return active;
}
