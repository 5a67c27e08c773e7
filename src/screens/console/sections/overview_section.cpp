/*
 * Loads the subscription and the device list once and derives from them the card's plan title,
 * expiry, days left, device use and notice. start() runs _load(), which asks the two services in
 * turn and hands the outcome to show(), where it is stored and the loading state ends. The text
 * getters work from the stored values at each read, so a locale change needs only dataChanged and
 * no new query. If a query throws while the section is still shown, show() runs all the same, with
 * what was read until then.
 */
#include "screens/console/sections/overview_section.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "backend/row_values.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "services/console_service.h"
#include "services/subscription_service.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

bool present(const QVariant &value)
{
    return !RowValues::isAbsent(value);
}

bool isRecord(const QVariant &value)
{
    // toMap() makes an empty map of a text or a number, so callers ask for the type first.
    return value.typeId() == QMetaType::QVariantMap;
}

// A limit the backend sends as a number outside int's range is not a limit anyone set.
int truncatedOrZero(double number)
{
    // Checked before the cast, since casting a double outside int's range is undefined. Each bound
    // lies one beyond the range so that fractions which truncate into it pass: 2147483647.5 gives
    // 2147483647, 2147483648 gives 0.
    if (!std::isfinite(number) || number >= double(std::numeric_limits<int>::max()) + 1.0
        || number <= double(std::numeric_limits<int>::min()) - 1.0)
        return 0;
    return static_cast<int>(std::trunc(number));
}

} // namespace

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

QCoro::Task<void> OverviewSectionState::_load()
{
    const ScreenGuard guard(this);
    // These stand outside the try so that they outlive a throw: if the device query fails by
    // exception, the plan already read is still shown, with a count of 0.
    std::optional<QVariantMap> subscription;
    std::optional<QString> reason;
    int count = 0;
    try {
        const QVariantMap current = co_await SubscriptionService::getCurrentSubscription();
        // Asked after each wait, because the section can go away while the coroutine is suspended.
        if (!guard.stillShown())
            co_return;
        const QVariant row = current.value(QStringLiteral("subscription"));
        if (present(row))
            subscription = row.toMap();
        const QVariant why = current.value(QStringLiteral("reason"));
        if (present(why))
            reason = RowValues::text(why);
        // A failed device query answers no list: it counts as none, with no message.
        const QVariantMap devices = co_await ConsoleService::listDevices();
        if (!guard.stillShown())
            co_return;
        // An answer without "devices" gives an empty list and so a count of 0.
        const qsizetype listed = devices.value(QStringLiteral("devices")).toList().size();
        count = int(qMin<qsizetype>(listed, std::numeric_limits<int>::max()));
    } catch (const std::exception &e) {
        tvxlog::error(lcScreens, "OverviewSection", QStringLiteral("could not load the overview"),
                      QString::fromUtf8(e.what()));
        // The exception may come out of a wait, so the guard is needed here too before show()
        // touches any member.
        if (!guard.stillShown())
            co_return;
    }
    show(subscription, reason, count);
}

void OverviewSectionState::show(const std::optional<QVariantMap> &subscription, const std::optional<QString> &reason,
                                int deviceCount)
{
    _subscription = subscription;
    _reason = reason;
    _deviceCount = qMax(0, deviceCount);
    // Derived before dataChanged goes out, so that usageText() and usageDanger() see a limit that
    // belongs to the new subscription.
    _deviceLimit = _limitForPlan(_subscription);
    Q_EMIT dataChanged();
    // The data is announced first, so whoever reacts to loadingChanged finds the new values. A
    // later show() finds the flag down and emits dataChanged alone.
    if (_loading) {
        _loading = false;
        Q_EMIT loadingChanged();
    }
}

// --- pure rules ------------------------------------------------------------------------------

int OverviewSectionState::_limitForPlan(const std::optional<QVariantMap> &subscription)
{
    if (!subscription)
        return 0;
    const QVariant plan = subscription->value(QStringLiteral("plan"));
    // A nested plan record is asked first; when "plan" is no record, the subscription itself is
    // read.
    QVariant limit = (isRecord(plan) ? plan.toMap() : *subscription).value(QStringLiteral("max_devices"));
    // The subscription service builds the plan record from the view's flat columns without the
    // limit; the row's own "max_devices" then still says it.
    if (RowValues::isAbsent(limit))
        limit = subscription->value(QStringLiteral("max_devices"));
    // Numbers are truncated, texts must be whole numbers: 5.9 gives 5 and "5" gives 5, but "5.9"
    // fails toInt() and gives 0. Other types, a bool among them, give 0 as well, which stands for
    // no known limit.
    switch (limit.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return truncatedOrZero(limit.toDouble());
    case QMetaType::QString: {
        bool ok = false;
        const int parsed = limit.toString().toInt(&ok, 10);
        return ok ? parsed : 0;
    }
    default:
        return 0;
    }
}

std::optional<int> OverviewSectionState::_daysUntil(const QString &text, const QDateTime &now)
{
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> expiry = RowValues::parseIsoDateTime(text);
    if (!expiry)
        return std::nullopt;
    // Integer division truncates towards zero: -5 h is 0 days, -30 h is -1.
    const qint64 days = now.secsTo(*expiry) / (24 * 60 * 60);
    // The clamp keeps a date very far away from wrapping round in the cast to int.
    return int(std::clamp<qint64>(days, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString OverviewSectionState::_formatDate(const QString &text, const QTimeZone &zone)
{
    const std::optional<QDateTime> instant = RowValues::parseIsoDateTime(text);
    if (!instant)
        return text;
    // The zone is applied before the date is taken, as it can change the day: 2025-03-06T20:00Z is
    // 2025/3/7 in UTC+8.
    const QDate date = instant->toTimeZone(zone).date();
    return QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString OverviewSectionState::_planTitle(const std::optional<QVariantMap> &subscription)
{
    if (!subscription)
        return text(QStringLiteral("consoleNoPlan"));
    const QVariant plan = subscription->value(QStringLiteral("plan"));
    // A plan record without a name falls through to the flat "plan_name", and from there to the
    // general text for an active plan. The no-plan text is kept for a missing subscription.
    if (isRecord(plan)) {
        const QVariant name = plan.toMap().value(QStringLiteral("name"));
        if (present(name))
            return RowValues::text(name);
    }
    const QVariant flatName = subscription->value(QStringLiteral("plan_name"));
    if (present(flatName))
        return RowValues::text(flatName);
    return text(QStringLiteral("consoleActivePlan"));
}

QString OverviewSectionState::_usageText(int count, int limit)
{
    // Without a known limit the count stands alone, as "3 / 0" would read like a limit of none.
    if (limit < 1)
        return QString::number(count);
    return QStringLiteral("%1 / %2").arg(count).arg(limit);
}

std::optional<QString> OverviewSectionState::_reasonKey(bool active, const std::optional<QString> &reason)
{
    // A reason that comes along with a subscription gives no notice.
    if (active || !reason)
        return std::nullopt;
    if (*reason == QLatin1String("expired"))
        return QStringLiteral("consoleReasonExpired");
    if (*reason == QLatin1String("unverified_no_expiry"))
        return QStringLiteral("consoleReasonUnverified");
    // Unread is not the same as none: the account may well have a plan.
    if (*reason == QLatin1String("no_backend") || *reason == QLatin1String("query_failed"))
        return QStringLiteral("consoleReasonNoBackend");
    // Any other reason gets the general notice, so an inactive account with an unlisted reason
    // still shows one.
    return QStringLiteral("consoleReasonNone");
}

QString OverviewSectionState::_daysLeftText(int days)
{
    // With 5 hours left the count is already 0 and takes the text below, as does any expiry in the
    // past.
    if (days > 0)
        return AppLocalizations::of().consoleDaysCount(days);
    return text(QStringLiteral("consoleExpiredToday"));
}

// --- what the card shows ---------------------------------------------------------------------

std::optional<QString> OverviewSectionState::expiresAt() const
{
    if (!_subscription)
        return std::nullopt;
    const QVariant value = _subscription->value(QStringLiteral("expires_at"));
    if (!present(value))
        return std::nullopt;
    return RowValues::text(value);
}

std::optional<int> OverviewSectionState::daysLeft() const
{
    const std::optional<QString> expiry = expiresAt();
    // _daysUntil() takes the current time at each call, so the count is as of this read and not of
    // the load.
    return expiry ? _daysUntil(*expiry) : std::nullopt;
}

QString OverviewSectionState::expiryText() const
{
    const std::optional<QString> expiry = expiresAt();
    return expiry ? _formatDate(*expiry) : QStringLiteral("—");
}

QString OverviewSectionState::daysLeftText() const
{
    const std::optional<int> days = daysLeft();
    return days ? _daysLeftText(*days) : QString();
}

bool OverviewSectionState::daysLeftWarning() const
{
    const std::optional<int> days = daysLeft();
    // 7 days and 23 hours truncate to 7 and warn, 8 full days do not. Zero and negative counts
    // warn too; without a readable expiry there is no warning.
    return days && *days <= 7;
}

QString OverviewSectionState::reasonText() const
{
    const std::optional<QString> key = _reasonKey(active(), _reason);
    return key ? text(*key) : QString();
}
