#pragma once

#include "screens/console/sections/order_list_model.h"
#include "screens/screen_guard.h"
#include "services/console_service.h"

#include <QQmlParserStatus>
#include <QTimeZone>

#include <optional>
#include <QCoroTask>

// The console's order history: one page of 20 orders at a time, newest first, with the total
// for the count and the pager.
class OrdersSectionState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart FINAL)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(OrderListModel *orders READ orders CONSTANT FINAL)
    Q_PROPERTY(int total READ total NOTIFY pageChanged FINAL)
    Q_PROPERTY(int page READ page NOTIFY pageChanged FINAL)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pageChanged FINAL)
    // The pager sits under the orders when there is more than one page of them.
    Q_PROPERTY(bool showsPager READ showsPager NOTIFY shownChanged FINAL)
    Q_PROPERTY(bool previousEnabled READ previousEnabled NOTIFY pageChanged FINAL)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY pageChanged FINAL)
    // "25 orders" from the first order on, also while a page loads; empty without orders.
    Q_PROPERTY(QString countLabel READ countLabel NOTIFY textsChanged FINAL)
    // "Page 1 of 2".
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY textsChanged FINAL)
    Q_PROPERTY(Empty empty READ empty NOTIFY shownChanged FINAL)
    // Why the page could not be read, in the interface language; empty when it was.
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY textsChanged FINAL)
    Q_DISABLE_COPY_MOVE(OrdersSectionState)

public:
    static constexpr int pageSize = ConsoleService::pageSize;

    // What stands in the card instead of orders (None: it has some, or it loads); Unavailable:
    // the page could not be read, which says nothing about whether there are orders.
    enum class Empty { None, NoOrders, Unavailable };
    Q_ENUM(Empty)

    explicit OrdersSectionState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Loads the first page, once.
    Q_INVOKABLE void start();
    // Loads page `index` (0 is the first); a negative index is ignored.
    Q_INVOKABLE void goToPage(int index);
    // Loads the page again after a failed load (the unavailable state's button).
    Q_INVOKABLE void retry();

    QCoro::Task<void> _load();
    // What a load brought.
    void show(const ConsoleOrderPage &page);
    void setLoading(bool loading);

    // --- pure parts ----------------------------------------------------------------------------
    // "plan_name", else the unnamed plan's text.
    [[nodiscard]] static QString _serviceName(const ConsoleOrder &order);
    // "¥19.90", "¥30", "$4.99", "HKD 12".
    [[nodiscard]] static QString _amount(const ConsoleOrder &order);
    // The payment method's name; "—" without one.
    [[nodiscard]] static QString _method(const ConsoleOrder &order);
    // The status pill's kind, label and icon.
    struct StatusPill {
        OrderListModel::Status status;
        QString label;
        QString icon;
        friend bool operator==(const StatusPill &, const StatusPill &) = default;
    };
    [[nodiscard]] static StatusPill _statusPill(const ConsoleOrder &order);
    // "2025/03/07 09:05" in the given zone; "—" without a time; an unparsable text unchanged.
    [[nodiscard]] static QString _time(const QString &createdAt, const QTimeZone &zone = QTimeZone::systemTimeZone());
    [[nodiscard]] static int _pageCount(int total);
    [[nodiscard]] static OrderListModel::Row _row(const ConsoleOrder &order);

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] OrderListModel *orders() { return &_orders; }
    [[nodiscard]] int total() const { return _total; }
    [[nodiscard]] int page() const { return _page; }
    [[nodiscard]] int pageCount() const { return _pageCount(_total); }
    [[nodiscard]] bool showsPager() const { return !_loading && _orders.count() > 0 && _total > pageSize; }
    [[nodiscard]] bool previousEnabled() const { return _page >= 1; }
    [[nodiscard]] bool nextEnabled() const { return _page + 1 < pageCount(); }
    [[nodiscard]] QString countLabel() const;
    [[nodiscard]] QString pageLabel() const;
    [[nodiscard]] Empty empty() const;
    [[nodiscard]] QString unavailableText() const;
    [[nodiscard]] std::optional<ConsoleReadFailure> failure() const { return _failure; }

Q_SIGNALS:
    void loadingChanged();
    void pageChanged();
    void shownChanged();
    void textsChanged();

private:
    void relabel();

    bool _autoStart = true;
    bool _started = false;
    bool _loading = true;
    OrderListModel _orders;
    // The rows of the page on show, kept to write them again in another language.
    QList<ConsoleOrder> _rows;
    int _total = 0;
    int _page = 0;
    std::optional<ConsoleReadFailure> _failure;
    // Only the latest page change's answer is shown: an older one may come back after it.
    quint64 _loadSerial = 0;
};
