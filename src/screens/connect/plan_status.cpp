/*
 * Loads the account's name, e-mail address and subscription, and asks for free time if there is no
 * subscription. reload() starts _load(), which stores the outcome as a plan text, a grant and an
 * expiry warning, then emits changed and loaded. The getters build labels and access from that
 * stored state at each call, so a language switch needs no new load. An unread or malformed
 * answer, or an exception, leaves the parts not yet updated as they were.
 */
#include "screens/connect/plan_status.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "screens/screen_guard.h"
#include "services/auth_service.h"
#include "services/subscription_service.h"

#include <exception>

PlanStatus::PlanStatus(QObject *parent)
    : QObject(parent)
{
    // The plan line and the fallback name follow a language switch at once.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &PlanStatus::changed);
}

void PlanStatus::reload()
{
    fireAndForget(_load(), "ConnectScreen");
}

QCoro::Task<void> PlanStatus::_load()
{
    _userName = AuthService::currentUserName();
    _userEmail = AuthService::currentUserEmail();
    try {
        // An empty result means this object went away during the wait, so nothing may touch a
        // member or emit a signal after it.
        const auto result = co_await alive(this, SubscriptionService::getCurrentSubscription());
        if (!result)
            co_return;
        if (result->unread()) {
            // Not known is not "no plan": what the line said stays.
            tvxlog::line(lcScreens, "ConnectScreen", QStringLiteral("the subscription is unread; the plan line stays"));
        } else if (!result->subscription) {
            const auto entitlement = co_await alive(this, SubscriptionService::getMyEntitlement());
            if (!entitlement)
                co_return;
            // Two optionals are nested here: the outer one, tested above, tells whether this
            // object is still there, the inner one whether the account has an expiry time.
            const std::optional<QDateTime> &expiry = *entitlement;
            if (!_serviceReachable)
                co_return;
            // Without free time the backend gives no profile at all: no "free" label then.
            _plan = expiry ? PlanText{PlanText::Kind::freeTime, {}, *expiry} : PlanText{PlanText::Kind::noPlan, {}, {}};
            // An expiry already past still counts as freeTime here; access() compares it with the
            // clock later, so running out needs no new load.
            _grant = expiry ? Grant::freeTime : Grant::none;
            _hasEntitlement = expiry.has_value();
            _expiryWarning = _warningFor(expiry);
        } else if (!result->subscription->wellFormed) {
            tvxlog::error(lcScreens, "ConnectScreen", QStringLiteral("could not read the subscription"),
                          QStringLiteral("a plan entry that is not a record, or a plan name that is not text"));
        } else {
            if (const std::optional<QString> &name = result->subscription->planName)
                _plan = PlanText{PlanText::Kind::planName, *name, {}};
            _grant = Grant::paid;
            _hasEntitlement = true;
            // A warning about free time means nothing once a plan is in place.
            _expiryWarning.reset();
        }
    } catch (const std::exception &e) {
        tvxlog::error(lcScreens, "ConnectScreen", QStringLiteral("could not read the subscription"),
                      QString::fromUtf8(e.what()));
    }
    // Failures caught above also get here, so listeners to loaded are not left waiting after an
    // exception.
    Q_EMIT changed();
    Q_EMIT loaded();
}

QString PlanStatus::_freeTimeLabel(const AppLocalizations &strings, const QDateTime &expiry, const QDateTime &now)
{
    const qint64 remaining = now.secsTo(expiry);
    // Tested in milliseconds because whole seconds lose the rest: with 400 ms left, remaining is 0
    // but the time has not expired.
    if (now.msecsTo(expiry) <= 0)
        return strings.text(u"freeTimeExpired");
    // For example, 93784 seconds give 1 day, 2 hours (26 % 24) and 3 minutes (1563 % 60); the
    // label shows just the day and the hours.
    const qint64 days = remaining / 86400;
    const qint64 hours = remaining / 3600 % 24;
    const qint64 minutes = remaining / 60 % 60;
    QStringList parts;
    if (days > 0)
        parts << QString::number(days) + strings.text(u"unitDays");
    // Once there is a full day the hours appear even when they are 0, so exactly 86400 seconds
    // read as 1 day and 0 hours.
    if (days > 0 || hours > 0)
        parts << QString::number(hours) + strings.text(u"unitHours");
    // Minutes stand alone, in the last hour only, so the list of parts is not empty; under a
    // minute it shows 0.
    if (days == 0 && hours == 0)
        parts << QString::number(minutes) + strings.text(u"unitMinutes");
    return strings.text(u"freeTimeLeft") + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
}

std::optional<ExpiryWarning> PlanStatus::_warningFor(const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    if (!expiry)
        return std::nullopt;
    const qint64 remainingMs = now.msecsTo(*expiry);
    if (remainingMs <= 0)
        return ExpiryWarning{ExpiryWarning::Urgency::ended, 0};
    // Whole hours, rounded down: 86399999 ms give 23 and a warning, 86400000 ms give 24 and none.
    // In the last hour the warning is soon with 0 hours left.
    const qint64 hours = remainingMs / 3600000;
    if (hours < 24)
        return ExpiryWarning{ExpiryWarning::Urgency::soon, static_cast<int>(hours)};
    return std::nullopt;
}

QString PlanStatus::planLabel() const
{
    const AppLocalizations strings = AppLocalizations::of();
    switch (_plan.kind) {
    case PlanText::Kind::pending:
        return QStringLiteral("…");
    case PlanText::Kind::planName:
        return _plan.planName;
    case PlanText::Kind::noPlan:
        return strings.text(u"noPlanLabel");
    case PlanText::Kind::freeTime:
        return _freeTimeLabel(strings, _plan.expiry);
    }
    return QStringLiteral("…");
}

PlanStatus::Access PlanStatus::access() const
{
    switch (_grant) {
    case Grant::unknown:
        return Access::unknown;
    case Grant::paid:
        return Access::paid;
    case Grant::none:
        return Access::none;
    case Grant::freeTime:
        // _load() sets this grant together with _plan.expiry, so the time is there to compare. The
        // exact moment of expiry already counts as ended, as it does in the label and the warning.
        return QDateTime::currentDateTimeUtc() < _plan.expiry ? Access::free : Access::freeEnded;
    }
    return Access::unknown;
}

QString PlanStatus::drawerUserName() const
{
    if (_userName)
        return *_userName;
    if (_userEmail)
        return *_userEmail;
    return MyAppState::instance()->text(u"drawerUserNameFallback");
}
