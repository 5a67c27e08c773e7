#pragma once

#include "screens/console/sections/plans_section_model.h"
#include "screens/plans/checkout_flow.h"
#include "screens/screen_guard.h"

#include <QQmlParserStatus>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QCoroTask>

#include <optional>

// The console's plans section: the plans on sale as tiles with the account's current plan
// marked, and a purchase through the same checkout flow the subscribe screen uses.
class PlansSectionState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(PlansSectionModel *tiles READ tiles CONSTANT)
    // The payment notice goes with every non-empty list.
    Q_PROPERTY(bool showsPaymentNotice READ showsPaymentNotice NOTIFY tilesChanged)
    Q_PROPERTY(CheckoutFlow *checkout READ checkout CONSTANT)
    Q_PROPERTY(QString busyPlanId READ busyPlanId NOTIFY busyChanged)
    Q_DISABLE_COPY_MOVE(PlansSectionState)

public:
    explicit PlansSectionState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Loads once; a later load happens only after a payment is received.
    Q_INVOKABLE void start();
    // The button of the tile in row `row`; current and free plans are nothing to buy.
    Q_INVOKABLE void purchase(int row);

    QCoro::Task<void> _load();
    QCoro::Task<void> _purchase(QString planId);

    // What a load brought: plan rows (inactive ones are left out here) and the subscription.
    void show(const QVariantList &planRows, const std::optional<QVariantMap> &subscription);
    void setLoading(bool loading);

    // --- pure parts ----------------------------------------------------------------------------
    // The id of the subscription's plan: its "plan" record's "id" when it has that record (none
    // without an "id"), else its "plan_id"; none without a subscription or an id.
    [[nodiscard]] static std::optional<QString> _currentPlanId(const std::optional<QVariantMap> &subscription);
    // "¥30", "¥19.90"
    [[nodiscard]] static QString _formatPrice(double price);
    // 5 → "5", 2.6 → "3", "abc" → "abc"
    [[nodiscard]] static QString _asCountLabel(const QVariant &value);
    // The rows without those whose "is_active" is the boolean false.
    [[nodiscard]] static QVariantList _activePlans(const QVariantList &rows);
    // The purchase messages, in the current language.
    [[nodiscard]] static CheckoutTexts _checkoutTexts();

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] PlansSectionModel *tiles() { return &_tiles; }
    [[nodiscard]] bool showsPaymentNotice() const { return _tiles.count() > 0; }
    [[nodiscard]] CheckoutFlow *checkout() { return &_checkout; }
    [[nodiscard]] QString busyPlanId() const { return _checkout.busyPlanId(); }
    [[nodiscard]] const std::optional<QVariantMap> &subscription() const { return _subscription; }

Q_SIGNALS:
    void loadingChanged();
    void tilesChanged();
    void busyChanged();

private:
    bool _autoStart = true;
    bool _started = false;
    bool _loading = true;
    PlansSectionModel _tiles;
    std::optional<QVariantMap> _subscription;
    CheckoutFlow _checkout;
};
