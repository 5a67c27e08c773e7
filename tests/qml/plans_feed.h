#pragma once

#include "screens/plans/plan.h"
#include "screens/plans/checkout_flow.h"
#include "screens/plans/proxy_subscription_screen_state.h"
#include "screens/plans/subscribe_screen_state.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariant>

// Lets a QML test put the plan screens' real states into the state a load would leave them in,
// without a signed-in backend.
class PlansFeed final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Plan rows and the current subscription (null: none), as a load brings them.
    Q_INVOKABLE void subscribe(SubscribeScreenState *state, const QVariantList &plans, const QVariant &subscription);
    Q_INVOKABLE void subscribeLoading(SubscribeScreenState *state);
    // A proxy-subscription record {"available", "reason"?, "url"?, "expires_at"?} (null: none).
    Q_INVOKABLE void proxy(ProxySubscriptionScreenState *state, const QVariant &record);
    // Marks a plan as being bought (empty: none).
    Q_INVOKABLE void busy(CheckoutFlow *checkout, const QString &planId);
    // A plan read from a row, as the screens read it.
    Q_INVOKABLE Plan plan(const QVariantMap &row) const { return Plan::fromRow(row); }
    // Payment pages "open" without a browser from now on; counts them (`pagesOpened`).
    Q_INVOKABLE void quietBrowser();
    Q_INVOKABLE int pagesOpened() const { return _opened; }

private:
    int _opened = 0;
};
