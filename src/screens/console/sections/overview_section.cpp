/*
 * Reads the membership and the number of devices and derives the texts and flags of the account's
 * overview. start() and retry() launch _load(), which makes both requests in turn and passes the
 * results to show(); that stores them and emits dataChanged. The getters compute their answers
 * from the stored membership, failure and count at each call, so a language switch needs no more
 * than that signal. The static rules take what they judge as arguments and do not depend on the
 * stored state.
 */
#include "screens/console/sections/overview_section.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "screens/console/console_failure_text.h"

#include <algorithm>
#include <exception>
#include <limits>

OverviewSectionState::OverviewSectionState(QObject *parent)
    : ScreenState(parent)
{
    // Every text here follows a language switch at once.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &OverviewSectionState::dataChanged);
}

void OverviewSectionState::componentComplete()
{
    if (_autoStart)
        start();
}

void OverviewSectionState::start()
{
    if (_started)
        return;
    _started = true;
    fireAndForget(_load(), "OverviewSection");
}

void OverviewSectionState::retry()
{
    if (_loading || !_failure)
        return;
    // Raised here because _load() does not do it; show() lowers it again. Until then a second
    // retry() stops at the check above.
    _loading = true;
    Q_EMIT loadingChanged();
    fireAndForget(_load(), "OverviewSection");
}

QCoro::Task<void> OverviewSectionState::_load()
{
    // Both results live outside the try block, so show() is reached after an exception as well,
    // with whatever had been read by then.
    ConsoleMembershipRead membership;
    std::optional<int> count;
    try {
        auto read = co_await alive(this, ConsoleService::membership());
        if (!read)
            co_return;
        membership = std::move(*read);
        // Asked for even when the membership came back with a failure, since usageText() shows the
        // device count regardless of it.
        const auto devices = co_await alive(this, ConsoleService::listDevices());
        if (!devices)
            co_return;
        // An unread list is no count: the usage says so rather than 0.
        if (!devices->failure)
            count = int(qMin<qsizetype>(devices->devices.size(), std::numeric_limits<int>::max()));
    } catch (const std::exception &e) {
        // The service never throws; this only keeps a surprise from leaving the spinner up.
        membership.failure = ConsoleReadError{ConsoleReadFailure::serviceFailed, QString::fromUtf8(e.what())};
    }
    show(membership, count);
}

void OverviewSectionState::show(const ConsoleMembershipRead &read, std::optional<int> deviceCount)
{
    _membership = read.membership;
    _failure = read.failure ? std::optional(read.failure->kind) : std::nullopt;
    if (read.failure)
        ConsoleFailureText::logRead("OverviewSection", *read.failure);
    // Keeps "unknown" apart from zero: no value stays no value and is shown as a dash, while a
    // negative count becomes 0.
    _deviceCount = deviceCount ? std::optional(qMax(0, *deviceCount)) : std::nullopt;
    Q_EMIT dataChanged();
    // Lowered after the data is stored and announced, so whoever reacts to loadingChanged finds
    // the new values.
    if (_loading) {
        _loading = false;
        Q_EMIT loadingChanged();
    }
}

// --- pure rules ------------------------------------------------------------------------------

std::optional<int> OverviewSectionState::_daysUntil(const QString &text, const QDateTime &now)
{
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> expiry = ConsoleService::timeOf(text);
    if (!expiry)
        return std::nullopt;
    // Integer division truncates towards zero: -5 h is 0 days, -30 h is -1.
    const qint64 days = now.secsTo(*expiry) / (24 * 60 * 60);
    // Clamped before the cast, so a date extremely far off stops at the int limits and does not
    // wrap around.
    return int(std::clamp<qint64>(days, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString OverviewSectionState::_formatDate(const QString &text, const QTimeZone &zone)
{
    const std::optional<QDateTime> instant = ConsoleService::timeOf(text);
    if (!instant)
        return text;
    // The day is taken in the given zone, so an expiry late in the evening UTC can show the next
    // date further east. Month and day are not padded: 7 March 2025 gives "2025/3/7".
    const QDate date = instant->toTimeZone(zone).date();
    return QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString OverviewSectionState::_planTitle(const ConsoleMembership &membership)
{
    using Kind = ConsoleMembership::Kind;
    // Without a plan name, a paid membership falls back to the active-plan text and a lapsed one
    // to the no-plan text. The free-time kinds ignore the name.
    switch (membership.kind) {
    case Kind::paid:
        return membership.planName.isEmpty() ? text(u"consoleActivePlan") : membership.planName;
    case Kind::lapsed:
        return membership.planName.isEmpty() ? text(u"consoleNoPlan") : membership.planName;
    case Kind::freeTime:
        return text(u"consoleFreeTime");
    case Kind::freeTimeEnded:
        return text(u"consoleFreeTimeEnded");
    case Kind::unverified:
    case Kind::none:
        break;
    }
    return text(u"consoleNoPlan");
}

QString OverviewSectionState::_usageText(int count, int limit)
{
    // A limit below 1 is not shown: 2 devices read "2" with limit 0, and "2 / 5" with limit 5.
    if (limit < 1)
        return QString::number(count);
    return QStringLiteral("%1 / %2").arg(count).arg(limit);
}

QString OverviewSectionState::_reasonText(const ConsoleMembership &membership, const QTimeZone &zone)
{
    using Kind = ConsoleMembership::Kind;
    // Prepared for the two ended kinds, whose texts contain a date; a missing expiry leaves a dash
    // in its place.
    const QString date = membership.expiresAt ? _formatDate(*membership.expiresAt, zone) : QStringLiteral("—");
    // An empty result means that there is no notice to show.
    switch (membership.kind) {
    case Kind::paid:
    case Kind::freeTime:
        return {};
    case Kind::lapsed:
        return AppLocalizations::fill(text(u"consoleReasonExpiredOn"), {{QStringLiteral("date"), date}});
    case Kind::freeTimeEnded:
        return AppLocalizations::fill(text(u"consoleReasonFreeTimeEnded"), {{QStringLiteral("date"), date}});
    case Kind::unverified:
        return text(u"consoleReasonUnverified");
    case Kind::none:
        break;
    }
    // Nothing ever held: the title says so, a notice would add nothing.
    return {};
}

QString OverviewSectionState::_daysLeftText(int days)
{
    // Zero and negative counts share one text, so the number of days past the end is not shown.
    if (days > 0)
        return AppLocalizations::of().consoleDaysCount(days);
    return text(u"consoleExpiredToday");
}

// --- what the card shows ---------------------------------------------------------------------

bool OverviewSectionState::active() const
{
    // A failed read is not active, whatever kind is stored with it.
    return !_failure
        && (_membership.kind == ConsoleMembership::Kind::paid || _membership.kind == ConsoleMembership::Kind::freeTime);
}

bool OverviewSectionState::paid() const
{
    return !_failure && _membership.kind == ConsoleMembership::Kind::paid;
}

QString OverviewSectionState::statusLabel() const
{
    if (active())
        return text(u"consoleStatusActive");
    if (_membership.kind == ConsoleMembership::Kind::lapsed
        || _membership.kind == ConsoleMembership::Kind::freeTimeEnded)
        return text(u"consoleStatusExpired");
    return text(u"consoleStatusInactive");
}

QString OverviewSectionState::expiryLabel() const
{
    // "Ended" needs both an inactive membership and a date. Without a date the neutral label
    // stands beside the dash from expiryText().
    return active() || !_membership.expiresAt ? text(u"consoleExpires") : text(u"consoleEnded");
}

QString OverviewSectionState::unavailableText() const
{
    return _failure ? ConsoleFailureText::ofRead(*_failure) : QString();
}

QString OverviewSectionState::usageText() const
{
    return _deviceCount ? _usageText(*_deviceCount, deviceLimit()) : QStringLiteral("—");
}

std::optional<int> OverviewSectionState::daysLeft() const
{
    // No value for an inactive membership, which leaves daysLeftText() empty and daysLeftWarning()
    // false.
    return active() && _membership.expiresAt ? _daysUntil(*_membership.expiresAt) : std::nullopt;
}

QString OverviewSectionState::expiryText() const
{
    return _membership.expiresAt ? _formatDate(*_membership.expiresAt) : QStringLiteral("—");
}

QString OverviewSectionState::daysLeftText() const
{
    const std::optional<int> days = daysLeft();
    return days ? _daysLeftText(*days) : QString();
}

bool OverviewSectionState::daysLeftWarning() const
{
    const std::optional<int> days = daysLeft();
    // Whole days are compared, so 7 days and 20 hours count as 7 and already warn, while 8 full
    // days do not. An unknown number gives no warning.
    return days && *days <= 7;
}

QString OverviewSectionState::reasonText() const
{
    // After a failed read unavailableText() carries the explanation, so no reason is derived from
    // the stored membership.
    return _failure ? QString() : _reasonText(_membership);
}
