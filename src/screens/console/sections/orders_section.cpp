/*
 * Loads the order history page by page and turns the orders into display rows, pager state and
 * texts. start(), goToPage() and retry() lead to _load(), which hands the answer to show(); that
 * stores the raw orders, the total and the failure. relabel() then writes the model's rows from
 * the stored orders, and does so again on a language switch. Loads may overlap, so a shared serial
 * number decides whose answer counts. The static functions derive a row's fields from one order
 * and touch no state.
 */
#include "screens/console/sections/orders_section.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "screens/console/console_failure_text.h"
#include "services/console_service.h"

#include <cmath>
#include <exception>

namespace {

const QString kDash = QStringLiteral("—");

} // namespace

OrdersSectionState::OrdersSectionState(QObject *parent)
    : ScreenState(parent)
{
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &OrdersSectionState::relabel);
}

void OrdersSectionState::componentComplete()
{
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
    // Opening a page directly counts as the start, so a later start() does not load again.
    _started = true;
    // _page must change before _load() runs, which computes its offset from it. Asking for the
    // current page skips the signals but still loads, and retry() relies on that.
    if (index != _page) {
        _page = index;
        Q_EMIT pageChanged();
        Q_EMIT textsChanged();
    }
    fireAndForget(_load(), "OrdersSection");
}

void OrdersSectionState::retry()
{
    if (_loading || !_failure)
        return;
    goToPage(_page);
}

void OrdersSectionState::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    Q_EMIT loadingChanged();
    // empty() and showsPager() depend on _loading too, so they have to be read again.
    Q_EMIT shownChanged();
}

QCoro::Task<void> OrdersSectionState::_load()
{
    // Two quick page changes get serials 1 and 2. If the answer to 1 arrives last, it finds
    // _loadSerial at 2 and is dropped below; it also leaves _loading alone, which belongs to the
    // newer load.
    const quint64 serial = ++_loadSerial;
    setLoading(true);
    // Declared outside the try block so that a caught exception still leaves a record, with its
    // failure set, for show().
    ConsoleOrderPage record;
    try {
        auto page = co_await alive(this, ConsoleService::listOrders(_page * pageSize));
        if (!page)
            co_return;
        record = std::move(*page);
    } catch (const std::exception &e) {
        // The service never throws; this only keeps a surprise from leaving the spinner up.
        record.failure = ConsoleReadError{ConsoleReadFailure::serviceFailed, QString::fromUtf8(e.what())};
    }
    if (serial != _loadSerial)
        co_return;
    // show() emits shownChanged while _loading is still true, so empty() stays None at that point.
    // setLoading(false) emits it again, now with the rows in place.
    show(record);
    setLoading(false);
}

void OrdersSectionState::show(const ConsoleOrderPage &page)
{
    _rows = page.orders;
    // A negative total becomes 0, which gives no count label and a single page.
    _total = qMax(page.total, 0);
    _failure = page.failure ? std::optional(page.failure->kind) : std::nullopt;
    if (page.failure)
        ConsoleFailureText::logRead("OrdersSection", *page.failure);
    // Total and failure are set by now, because the textsChanged sent from relabel() makes QML
    // read countLabel and unavailableText again.
    relabel();
    Q_EMIT pageChanged();
    Q_EMIT shownChanged();
}

void OrdersSectionState::relabel()
{
    QList<OrderListModel::Row> rows;
    rows.reserve(_rows.size());
    for (const ConsoleOrder &row : std::as_const(_rows))
        rows << _row(row);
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
    // Loading comes first, so a reload shows neither notice; the failure comes before the count,
    // so an unread page does not pass for an empty history.
    if (_loading)
        return Empty::None;
    if (_failure)
        return Empty::Unavailable;
    return _orders.count() > 0 ? Empty::None : Empty::NoOrders;
}

QString OrdersSectionState::unavailableText() const
{
    return _failure ? ConsoleFailureText::ofRead(*_failure) : QString();
}

// --- pure parts ------------------------------------------------------------------------------

QString OrdersSectionState::_serviceName(const ConsoleOrder &order)
{
    const QString &name = order.planName;
    return name.isEmpty() ? text(u"consoleUnnamedPlan") : name;
}

QString OrdersSectionState::_amount(const ConsoleOrder &order)
{
    // Infinity and NaN are shown as 0.
    const double value = std::isfinite(order.amount) ? order.amount : 0;
    // The conditional yields a temporary string, which the const reference keeps alive to the end
    // of the function. An order without a currency is taken as CNY.
    const QString &currency = order.currency.isEmpty() ? QStringLiteral("CNY") : order.currency;
    QString prefix;
    if (currency == QLatin1String("CNY"))
        prefix = QStringLiteral("¥");
    else if (currency == QLatin1String("USD"))
        prefix = QStringLiteral("$");
    else if (currency == QLatin1String("EUR"))
        prefix = QStringLiteral("€");
    else
        prefix = currency + QLatin1Char(' ');

    // Tested on the unrounded value: 30 prints as "30" and 19.9 as "19.90", while 4.999 is not
    // whole and prints as "5.00".
    const bool whole = value == std::trunc(value);
    // 'f' never groups thousands; -0 would read "-0".
    return prefix + QString::number(value == 0 ? 0.0 : value, 'f', whole ? 0 : 2);
}

QString OrdersSectionState::_method(const ConsoleOrder &order)
{
    const QString &method = order.paymentMethod;
    if (method.isEmpty())
        return kDash;
    if (method == QLatin1String("alipay"))
        return text(u"consolePayAlipay");
    if (method == QLatin1String("wechat"))
        return text(u"consolePayWechat");
    if (method == QLatin1String("stripe"))
        return text(u"consolePayCard");
    // A method outside the three known ones is shown as the service wrote it.
    return method;
}

OrdersSectionState::StatusPill OrdersSectionState::_statusPill(const ConsoleOrder &order)
{
    using Status = OrderListModel::Status;
    struct Known {
        const char *status;
        Status kind;
        const char *key;
        const char *icon;
    };
    // The table holds text keys, not texts; text() looks them up on each call, so the labels
    // follow the language.
    static constexpr Known known[] = {
        {"paid", Status::Paid, "consoleStatusPaid", "check_circle"},
        {"pending", Status::Pending, "consoleStatusPending", "schedule"},
        {"failed", Status::Failed, "consoleStatusFailed", "error_outline"},
        {"refunded", Status::Refunded, "consoleStatusRefunded", "undo"},
        {"cancelled", Status::Cancelled, "consoleStatusCancelled", "block"},
    };
    QString status = order.status;
    if (status.isEmpty())
        status = QStringLiteral("unknown");
    for (const Known &k : known)
        if (status == QLatin1String(k.status))
            return {k.kind, text(QLatin1String(k.key)), QLatin1String(k.icon)};
    // Reached by a status missing from the table, including the "unknown" put in for an empty one.
    // The label is then the status itself, untranslated.
    return {Status::Other, status, QStringLiteral("help_outline")};
}

QString OrdersSectionState::_time(const QString &createdAt, const QTimeZone &zone)
{
    const QString &value = createdAt;
    if (value.isEmpty())
        return kDash;
    const std::optional<QDateTime> instant = ConsoleService::timeOf(value);
    if (!instant)
        return value;
    return instant->toTimeZone(zone).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

int OrdersSectionState::_pageCount(int total)
{
    // Rounds up: with 20 per page, 20 orders give 19 / 20 + 1 = 1 page and 21 give 2. No orders
    // still count as one page, so the label does not read "1 of 0".
    return total > 0 ? (total - 1) / pageSize + 1 : 1;
}

OrderListModel::Row OrdersSectionState::_row(const ConsoleOrder &order)
{
    // Worked out once, as it fills three of the fields. The initializer is positional and has to
    // follow Row's order.
    const StatusPill pill = _statusPill(order);
    return {_serviceName(order), _amount(order), _method(order),        pill.status,
            pill.label,          pill.icon,      _time(order.createdAt)};
}
