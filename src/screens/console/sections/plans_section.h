#pragma once

#include "screens/plans/checkout_flow.h"
#include "screens/plans/plan_list_model.h"
#include "screens/screen_guard.h"

#include <QQmlParserStatus>
#include <QCoroTask>

#include <optional>

// The console's plans section: the plans on sale as tiles with the account's current plan
// marked, and a purchase through the same checkout flow the subscribe screen uses.
class PlansSectionState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart FINAL)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    // The plans could not be read: said with a retry, never as "no plans".
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY tilesChanged FINAL)
    Q_PROPERTY(PlanListModel *tiles READ tiles CONSTANT FINAL)
    // The payment notice goes with a checkout that found payments not set up.
    Q_PROPERTY(bool showsPaymentNotice READ showsPaymentNotice NOTIFY paymentNoticeChanged FINAL)
    Q_PROPERTY(CheckoutFlow *checkout READ checkout CONSTANT FINAL)
    Q_PROPERTY(QString busyPlanId READ busyPlanId NOTIFY busyChanged FINAL)
    Q_DISABLE_COPY_MOVE(PlansSectionState)

public:
    explicit PlansSectionState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Loads once; a later load happens after a payment is received or on retry.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    // The button of the tile in row `row`; current and free plans are nothing to buy.
    Q_INVOKABLE void purchase(int row);

    QCoro::Task<void> _load();
    QCoro::Task<void> _purchase(QString planId);

    // What a load brought: the plans (or why not) and the current subscription.
    void show(const PlansResult &plans, const std::optional<SubscriptionSummary> &subscription);
    void setLoading(bool loading);

    // The purchase messages, in the current language.
    [[nodiscard]] static CheckoutTexts _checkoutTexts();

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool unavailable() const { return _unavailable; }
    [[nodiscard]] PlanListModel *tiles() { return &_tiles; }
    [[nodiscard]] bool showsPaymentNotice() const { return _tiles.count() > 0 && _checkout.unavailable(); }
    [[nodiscard]] CheckoutFlow *checkout() { return &_checkout; }
    [[nodiscard]] QString busyPlanId() const { return _checkout.busyPlanId(); }
    [[nodiscard]] const std::optional<SubscriptionSummary> &subscription() const { return _subscription; }

Q_SIGNALS:
    void loadingChanged();
    void tilesChanged();
    void busyChanged();
    void paymentNoticeChanged();

private:
    bool _autoStart = true;
    bool _started = false;
    bool _loading = true;
    bool _unavailable = false;
    PlanListModel _tiles;
    std::optional<SubscriptionSummary> _subscription;
    CheckoutFlow _checkout;
};
