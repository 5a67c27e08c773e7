#pragma once

#include "screens/plans/checkout_flow.h"
#include "screens/plans/plan_list_model.h"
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
    Q_PROPERTY(bool autoStart MEMBER _autoStart FINAL)

    Q_PROPERTY(bool plansLoading READ plansLoading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(bool subscriptionLoading READ subscriptionLoading NOTIFY loadingChanged FINAL)
    // One row per plan, drawn by PlanCard, with its recommended and current marks.
    Q_PROPERTY(PlanListModel *cards READ cards CONSTANT FINAL)
    // The plans could not be read (not: none are on sale).
    Q_PROPERTY(bool plansFailed READ plansFailed NOTIFY dataChanged FINAL)
    Q_PROPERTY(bool hasSubscription READ hasSubscription NOTIFY dataChanged FINAL)
    // "Active — " + plan name, and "Expires " + date (or "Active").
    Q_PROPERTY(QString activeLine READ activeLine NOTIFY dataChanged FINAL)
    Q_PROPERTY(QString expiryLine READ expiryLine NOTIFY dataChanged FINAL)
    Q_PROPERTY(CheckoutFlow *checkout READ checkout CONSTANT FINAL)
    Q_PROPERTY(QString busyPlanId READ busyPlanId NOTIFY busyChanged FINAL)
    Q_DISABLE_COPY_MOVE(SubscribeScreenState)

public:
    explicit SubscribeScreenState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Loads on opening; the empty view's retry loads again with the placeholders shown.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    // The card button of the plan in row `index`.
    Q_INVOKABLE void purchase(int index);

    QCoro::Task<void> _loadData();
    QCoro::Task<void> _subscribe(QString planId);

    // What a load brought: the plans (or why not) and the current subscription (none without one).
    void show(const PlansResult &plans, const std::optional<SubscriptionSummary> &subscription);
    void setLoading(bool loading);

    // --- pure parts ----------------------------------------------------------------------------
    // "2025-03-07" in the given zone (the local one by default); an unparsable text unchanged.
    [[nodiscard]] static QString _formatDate(const QString &text, const QTimeZone &zone = QTimeZone::systemTimeZone());

    [[nodiscard]] bool plansLoading() const { return _plansLoading; }
    [[nodiscard]] bool subscriptionLoading() const { return _subscriptionLoading; }
    [[nodiscard]] PlanListModel *cards() { return &_cards; }
    [[nodiscard]] const std::optional<SubscriptionSummary> &subscription() const { return _subscription; }
    [[nodiscard]] bool plansFailed() const { return _plansFailed; }
    [[nodiscard]] bool hasSubscription() const { return _subscription.has_value(); }
    [[nodiscard]] QString activeLine() const;
    [[nodiscard]] QString expiryLine() const;
    [[nodiscard]] CheckoutFlow *checkout() { return &_checkout; }
    [[nodiscard]] QString busyPlanId() const { return _checkout.busyPlanId(); }

Q_SIGNALS:
    void loadingChanged();
    void dataChanged();
    void busyChanged();

private:
    bool _autoStart = true;
    bool _started = false;
    bool _plansLoading = true;
    bool _subscriptionLoading = true;
    PlanListModel _cards;
    std::optional<SubscriptionSummary> _subscription;
    bool _plansFailed = false;
    CheckoutFlow _checkout;
};
