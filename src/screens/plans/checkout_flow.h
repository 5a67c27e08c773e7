#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>
#include <QCoroTask>

#include <functional>
#include <optional>

// What a screen says about each way a purchase can end.
struct CheckoutTexts {
    QString paid;
    QString pending;
    QString failed;       // when the service gives no reason of its own
    QString networkError; // when the purchase itself threw
};

// How a purchase ended, as the message the screen shows.
struct CheckoutOutcome {
    bool paid = false;
    QString text;
    QString style; // "success", "info" or "error"
};

// One purchase at a time from the screen that owns it: opens the payment page in the browser
// and waits for the order to settle (the service's watch decides how long), marking the plan
// being bought meanwhile. A later purchase takes the mark over; whichever ends first clears it.
class CheckoutFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen's state owns its checkout.")
    // The id of the plan being bought; empty while none is.
    Q_PROPERTY(QString busyPlanId READ busyPlanId NOTIFY busyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_DISABLE_COPY_MOVE(CheckoutFlow)

public:
    // `texts` is asked when a purchase ends, so the message follows the interface language.
    explicit CheckoutFlow(std::function<CheckoutTexts()> texts, QObject *parent = nullptr);

    // Buys `planId` and says how it ended; none when this flow went away meanwhile.
    QCoro::Task<std::optional<CheckoutOutcome>> run(QString planId);

    // The message for a purchase record ({"status", "message"?}); pure.
    [[nodiscard]] static CheckoutOutcome outcomeOf(const QVariantMap &result, const CheckoutTexts &texts);

    [[nodiscard]] QString busyPlanId() const { return _busyPlanId.value_or(QString()); }
    [[nodiscard]] bool busy() const { return _busyPlanId.has_value(); }
    void setBusyPlanId(std::optional<QString> id);

Q_SIGNALS:
    void busyChanged();

private:
    std::function<CheckoutTexts()> _texts;
    std::optional<QString> _busyPlanId;
};
