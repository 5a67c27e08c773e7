#pragma once

#include "screens/screen_guard.h"

#include <QDateTime>
#include <QQmlParserStatus>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <QCoroTask>

#include <optional>

// The subscribe screen's fields and flows: the plans on sale with the current subscription,
// and a purchase through the checkout page.
class SubscribeScreenState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart)

    Q_PROPERTY(bool plansLoading READ plansLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool subscriptionLoading READ subscriptionLoading NOTIFY loadingChanged)
    // One map per plan, drawn by PlanCard: see planCard().
    Q_PROPERTY(QVariantList cards READ cards NOTIFY dataChanged)
    Q_PROPERTY(bool hasSubscription READ hasSubscription NOTIFY dataChanged)
    // "Active — " + plan name, and "Expires " + date (or "Active").
    Q_PROPERTY(QString activeLine READ activeLine NOTIFY dataChanged)
    Q_PROPERTY(QString expiryLine READ expiryLine NOTIFY dataChanged)
    Q_PROPERTY(QString busyPlanId READ busyPlanId NOTIFY busyChanged)
    Q_DISABLE_COPY_MOVE(SubscribeScreenState)

public:
    explicit SubscribeScreenState(QObject *parent = nullptr)
        : ScreenState(parent)
    {}

    void classBegin() override {}
    void componentComplete() override;

    // Loads on opening; the empty view's retry loads again with the placeholders shown.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    // The card button of plans[index].
    Q_INVOKABLE void purchase(int index);

    QCoro::Task<void> _loadData();
    QCoro::Task<void> _subscribe(QString planId);

    // --- pure parts ----------------------------------------------------------------------------
    // {"name", "priceText", "isFree", "periodLabel", "lines" (feature lines), "symbol", "id"}
    [[nodiscard]] static QVariantMap planCard(const QVariantMap &plan);
    [[nodiscard]] static int _recommendedIndex(const QVariantList &plans);
    [[nodiscard]] static bool _isCurrentPlan(const QVariantMap &plan, const std::optional<QVariantMap> &subscription);
    [[nodiscard]] static QString _planIcon(const QString &name);
    [[nodiscard]] static QString _periodLabel(qint64 days);
    // "2025-03-07" in the given zone (the local one by default); an unparsable text unchanged.
    [[nodiscard]] static QString _formatDate(const QString &text, const QTimeZone &zone = QTimeZone::systemTimeZone());

    [[nodiscard]] bool plansLoading() const { return _plansLoading; }
    [[nodiscard]] bool subscriptionLoading() const { return _subscriptionLoading; }
    [[nodiscard]] const QVariantList &plans() const { return _plans; }
    [[nodiscard]] const std::optional<QVariantMap> &subscription() const { return _subscription; }
    [[nodiscard]] QVariantList cards() const;
    [[nodiscard]] bool hasSubscription() const { return _subscription.has_value(); }
    [[nodiscard]] QString activeLine() const;
    [[nodiscard]] QString expiryLine() const;
    [[nodiscard]] QString busyPlanId() const { return _busyPlanId.value_or(QString()); }

Q_SIGNALS:
    void loadingChanged();
    void dataChanged();
    void busyChanged();

private:
    void _setLoading(bool loading);
    void _setBusyPlanId(std::optional<QString> id);

    bool _autoStart = true;
    bool _started = false;
    bool _plansLoading = true;
    bool _subscriptionLoading = true;
    QVariantList _plans;
    std::optional<QVariantMap> _subscription;
    std::optional<QString> _busyPlanId;
};
