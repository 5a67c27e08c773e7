#pragma once

#include "core/message_style.h"
#include "services/subscription_service.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

// What a screen says about each way a purchase can end.
struct CheckoutTexts {
    QString paid;
    QString pending;
    QString failed;    // a payment that did not go through
    QString cancelled; // cancelled on the payment page
    QString stopped;   // the user stopped waiting here
};

// How a purchase ended, as the message the screen shows.
struct CheckoutOutcome {
    bool paid = false;
    QString text;
    MessageStyle style = MessageStyle::info;
};

// One purchase at a time from the screen that owns it: starts the checkout, opens the payment
// page in the browser and waits for the order to settle (the service's watch decides how long),
// marking the plan being bought meanwhile. While it waits the user can open the page again or
// stop waiting. A later purchase takes the mark over; whichever ends first clears it.
class CheckoutFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen's state owns its checkout.")
    // The id of the plan being bought; empty while none is.
    Q_PROPERTY(QString busyPlanId READ busyPlanId NOTIFY busyChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged FINAL)
    // The payment page is open in the browser and the order is being watched.
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged FINAL)
    // The last checkout found payments not set up on the service.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY unavailableChanged FINAL)
    Q_DISABLE_COPY_MOVE(CheckoutFlow)

public:
    // `texts` is asked when a purchase ends, so the message follows the interface language.
    explicit CheckoutFlow(std::function<CheckoutTexts()> texts, QObject *parent = nullptr);

    // Buys `planId` and says how it ended; none when this flow went away meanwhile.
    QCoro::Task<std::optional<CheckoutOutcome>> run(QString planId);

    // The message for a purchase's end; pure.
    [[nodiscard]] static CheckoutOutcome outcomeOf(const PurchaseResult &result, const CheckoutTexts &texts);

    // Opens the payment page of the purchase being waited for again.
    Q_INVOKABLE void reopen();
    // Stops waiting for the order; the purchase then ends as stopped.
    Q_INVOKABLE void cancel();

    [[nodiscard]] QString busyPlanId() const { return _busyPlanId.value_or(QString()); }
    [[nodiscard]] bool busy() const { return _busyPlanId.has_value(); }
    [[nodiscard]] bool waiting() const { return !_paymentUrl.isEmpty(); }
    [[nodiscard]] bool unavailable() const { return _unavailable; }
    void setBusyPlanId(std::optional<QString> id);

Q_SIGNALS:
    void busyChanged();
    void waitingChanged();
    void unavailableChanged();

private:
    QCoro::Task<PurchaseResult> purchase(QString planId, OrderWatchStop stop);
    void setPaymentUrl(const QString &url);
    void setUnavailable(bool unavailable);

    std::function<CheckoutTexts()> _texts;
    std::optional<QString> _busyPlanId;
    QString _paymentUrl;
    OrderWatchStop _stop;
    bool _unavailable = false;
};
