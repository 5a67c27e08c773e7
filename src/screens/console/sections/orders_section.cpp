/*
 * Loads one page of orders at a time and turns the raw records into the texts of the list rows.
 * start() and goToPage() launch _load(), whose answer goes through show() into the kept rows, the
 * total and the reason, and from there through relabel() into the list model. A locale change
 * enters at relabel(), so the texts are rewritten without another query. The load serial decides
 * which of several overlapping answers may reach show().
 */
#include "screens/console/sections/orders_section.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "backend/row_values.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "services/console_service.h"

#include <cmath>
#include <exception>
#include <limits>

namespace {

const QString kDash = QStringLiteral("—");

// A value's text form; absent and empty both read as none.
QString textOf(const QVariantMap &order, const char *key)
{
    const QVariant value = order.value(QLatin1String(key));
    return RowValues::isAbsent(value) ? QString() : RowValues::text(value);
}

} // namespace

OrdersSectionState::OrdersSectionState(QObject *parent)
    : ScreenState(parent)
{
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &OrdersSectionState::relabel);
}

void OrdersSectionState::componentComplete()
{
    // QML has assigned its properties by now, so an autoStart of false is seen here; in the
    // constructor it would still hold its default, true.
    if (_autoStart)
        start();
}

void OrdersSectionState::start()
{
    if (_started)
        return;
    _started = true;
    fireAndForget(_load(), "OrdersSection");
}

void OrdersSectionState::goToPage(int index)
{
    if (index < 0)
        return;
    // Counts as the start, so that a later start() does not load the page again.
    _started = true;
    // Asking for the page already on show skips the signals but still loads below, which makes it
    // a reload. pageLabel holds the page number yet notifies through textsChanged, hence both
    // signals.
    if (index != _page) {
        _page = index;
        Q_EMIT pageChanged();
        Q_EMIT textsChanged();
    }
    fireAndForget(_load(), "OrdersSection");
}

void OrdersSectionState::setLoading(bool loading)
{
    // _loading is true from construction, so the first load emits nothing here.
    if (_loading == loading)
        return;
    _loading = loading;
    Q_EMIT loadingChanged();
    // showsPager() and empty() both depend on the loading flag.
    Q_EMIT shownChanged();
}

QCoro::Task<void> OrdersSectionState::_load()
{
    // Taken before the wait: if a second load starts while the first is under way, the counter
    // goes from 1 to 2, and the answer that holds 1 is dropped below.
    const quint64 serial = ++_loadSerial;
    setLoading(true);
    const ScreenGuard guard(this);
    QVariantMap record;
    try {
        record = co_await ConsoleService::listOrders(_page * pageSize);
    } catch (const std::exception &e) {
        // The service answers records; this only keeps a surprise from leaving the spinner up.
        tvxlog::error(lcScreens, "OrdersSection", QStringLiteral("could not load the orders"),
                      QString::fromUtf8(e.what()));
        // Shaped like an answer of the service, so a failure takes the same way through show();
        // this reason ends as Empty::NoOrders.
        record = {{QStringLiteral("reason"), QStringLiteral("query_failed")}};
    }
    // The guard is asked before _loadSerial is read, as the section may be gone after the wait. An
    // outdated load leaves the loading flag alone, because the newer one still needs it.
    if (!guard.stillShown() || serial != _loadSerial)
        co_return;
    // The rows go in before the flag drops; the other way round, empty() could report NoOrders for
    // a list about to be filled.
    show(record);
    setLoading(false);
}

void OrdersSectionState::show(const QVariantMap &record)
{
    _rows = record.value(QStringLiteral("orders")).toList();
    // Without a usable total the rows of this page are counted: 3 rows and no total give 3, which
    // keeps the pager hidden.
    const std::optional<double> total = RowValues::number(record.value(QStringLiteral("total")));
    // A count that no int holds is no count at all.
    _total = total && *total >= 0 && *total <= std::numeric_limits<int>::max() ? static_cast<int>(*total)
                                                                               : static_cast<int>(_rows.size());
    // Written on every load, so an answer without a reason clears the one a failed load left.
    _reason = textOf(record, "reason");
    if (!_reason.isEmpty())
        tvxlog::error(lcScreens, "OrdersSection", QStringLiteral("no orders to show"),
                      _reason
                          + (record.contains(QStringLiteral("message"))
                                 ? QStringLiteral(": ") + record.value(QStringLiteral("message")).toString()
                                 : QString()));
    // Fills the model before shownChanged goes out, since empty() and showsPager() read its count.
    relabel();
    Q_EMIT pageChanged();
    Q_EMIT shownChanged();
}

// Builds the rows anew from the kept records, because the model holds only finished texts that
// cannot be translated back. Each call resets the model, even when the rows come out equal.
void OrdersSectionState::relabel()
{
    QList<OrderListModel::Row> rows;
    rows.reserve(_rows.size());
    for (const QVariant &row : std::as_const(_rows))
        rows << _row(row.toMap());
    _orders.setRows(std::move(rows));
    Q_EMIT textsChanged();
}

QString OrdersSectionState::countLabel() const
{
    return _total >= 1 ? AppLocalizations::of().consoleOrderCountLabel(_total) : QString();
}

QString OrdersSectionState::pageLabel() const
{
    return AppLocalizations::of().consolePageOf(_page + 1, pageCount());
}

OrdersSectionState::Empty OrdersSectionState::empty() const
{
    // The reason counts only for a page that has finished loading and has no rows.
    if (_loading || _orders.count() > 0)
        return Empty::None;
    return _emptyFor(_reason);
}

// --- pure parts ------------------------------------------------------------------------------

OrdersSectionState::Empty OrdersSectionState::_emptyFor(const QString &reason)
{
    // Without a backend or a session there is nothing to ask; a failed query may be passing.
    if (reason == QLatin1String("no_backend") || reason == QLatin1String("not_signed_in"))
        return Empty::Unavailable;
    return Empty::NoOrders;
}

QString OrdersSectionState::_serviceName(const QVariantMap &order)
{
    const QString name = textOf(order, "plan_name");
    return name.isEmpty() ? text(QStringLiteral("consoleUnnamedPlan")) : name;
}

QString OrdersSectionState::_amount(const QVariantMap &order)
{
    const QVariant amount = order.value(QStringLiteral("amount"));
    bool readable = false;
    double value = (RowValues::isAbsent(amount) ? QStringLiteral("0") : RowValues::text(amount)).toDouble(&readable);
    if (!readable || !std::isfinite(value))
        value = 0;

    QString currency = textOf(order, "currency");
    if (currency.isEmpty())
        currency = QStringLiteral("CNY");
    QString prefix;
    if (currency == QLatin1String("CNY"))
        prefix = QStringLiteral("¥");
    else if (currency == QLatin1String("USD"))
        prefix = QStringLiteral("$");
    else if (currency == QLatin1String("EUR"))
        prefix = QStringLiteral("€");
    else
        prefix = currency + QLatin1Char(' ');

    // Decided before rounding: 30.00 gives "30" and 19.9 gives "19.90", while 29.999 gives
    // "30.00".
    const bool whole = value == std::trunc(value);
    // 'f' never groups thousands; -0 would read "-0".
    return prefix + QString::number(value == 0 ? 0.0 : value, 'f', whole ? 0 : 2);
}

QString OrdersSectionState::_method(const QVariantMap &order)
{
    const QString method = textOf(order, "payment_method");
    if (method.isEmpty())
        return kDash;
    if (method == QLatin1String("alipay"))
        return text(QStringLiteral("consolePayAlipay"));
    if (method == QLatin1String("wechat"))
        return text(QStringLiteral("consolePayWechat"));
    if (method == QLatin1String("stripe"))
        return text(QStringLiteral("consolePayCard"));
    // A method outside the three above is shown as the backend wrote it; the comparison heeds
    // case.
    return method;
}

OrdersSectionState::StatusPill OrdersSectionState::_statusPill(const QVariantMap &order)
{
    using Status = OrderListModel::Status;
    struct Known {
        const char *status;
        Status kind;
        const char *key;
        const char *icon;
    };
    static constexpr Known known[] = {
        {"paid", Status::Paid, "consoleStatusPaid", "check_circle"},
        {"pending", Status::Pending, "consoleStatusPending", "schedule"},
        {"failed", Status::Failed, "consoleStatusFailed", "error_outline"},
        {"refunded", Status::Refunded, "consoleStatusRefunded", "undo"},
        {"cancelled", Status::Cancelled, "consoleStatusCancelled", "block"},
    };
    QString status = textOf(order, "status");
    // No entry of the table matches this word, so an order without a status becomes Other with
    // "unknown" as its label.
    if (status.isEmpty())
        status = QStringLiteral("unknown");
    for (const Known &k : known)
        if (status == QLatin1String(k.status))
            return {k.kind, text(QLatin1String(k.key)), QLatin1String(k.icon)};
    return {Status::Other, status, QStringLiteral("help_outline")};
}

QString OrdersSectionState::_time(const QVariant &createdAt, const QTimeZone &zone)
{
    const QString value = RowValues::isAbsent(createdAt) ? QString() : RowValues::text(createdAt);
    if (value.isEmpty())
        return kDash;
    const std::optional<QDateTime> instant = RowValues::parseIsoDateTime(value);
    if (!instant)
        return value;
    // 2025-03-07T01:05Z in a zone of UTC+8 gives "2025/03/07 09:05".
    return instant->toTimeZone(zone).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

int OrdersSectionState::_pageCount(int total)
{
    // Rounds up in whole numbers: 20 orders give 19 / 20 + 1 = 1 page, 21 give 2. No orders still
    // make one page, so the label reads page 1 of 1. Subtracting first keeps the largest int from
    // overflowing.
    return total > 0 ? (total - 1) / pageSize + 1 : 1;
}

OrderListModel::Row OrdersSectionState::_row(const QVariantMap &order)
{
    const StatusPill pill = _statusPill(order);
    // The values follow the member order of Row; most are QStrings, so two swapped ones would
    // still compile.
    return {_serviceName(order),
            _amount(order),
            _method(order),
            pill.status,
            pill.label,
            pill.icon,
            _time(order.value(QStringLiteral("created_at")))};
}
