#pragma once

#include <QList>
#include <QMetaType>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One plan on sale as every plan screen shows it, read once from its backend row: the numbers
// checked (rows come from the network), the texts the cards and tiles draw, and the price per
// day that picks the recommended plan.
class Plan {
    Q_GADGET
    QML_VALUE_TYPE(plan)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(double price MEMBER price CONSTANT)
    Q_PROPERTY(bool isFree READ isFree CONSTANT)
    Q_PROPERTY(QString priceText READ priceText CONSTANT)
    Q_PROPERTY(QString periodLabel READ periodLabel CONSTANT)
    Q_PROPERTY(QString periodSuffix READ periodSuffix CONSTANT)
    Q_PROPERTY(QString deviceLine READ deviceLine CONSTANT)
    Q_PROPERTY(QString daysLine READ daysLine CONSTANT)
    Q_PROPERTY(QStringList lines READ lines CONSTANT)

public:
    [[nodiscard]] static Plan fromRow(const QVariantMap &row);

    QString id;
    QString name = QStringLiteral("Plan");
    QString description;
    QString symbol;
    double price = 0;   // 0 when absent, unreadable or not finite
    int days = 30;      // the period shown: 30 when absent or unreadable
    int pricedDays = 0; // the period that is paid for: 0 when absent or unreadable
    int devices = 1;
    bool bandwidthLimited = false;
    int bandwidthGb = 0;

    // A negative price is a broken row, never a checkout.
    [[nodiscard]] bool isFree() const { return price <= 0; }
    // "Free", or "¥" with two decimals.
    [[nodiscard]] QString priceText() const;
    // The cost of one day; none (0) unless both the price and the period are positive.
    [[nodiscard]] double pricePerDay() const;
    // The subscribe card's "per year" / "per quarter" / "per month" / "for N days"; empty when free.
    [[nodiscard]] QString periodLabel() const;
    // The registration tile's "/year" / "/month" / " for N days".
    [[nodiscard]] QString periodSuffix() const;
    // "1 device", "3 devices"
    [[nodiscard]] QString deviceLine() const;
    // "30-day plan"
    [[nodiscard]] QString daysLine() const;
    // "Unlimited bandwidth" or "100GB bandwidth"
    [[nodiscard]] QString bandwidthLine() const;
    // The card's feature lines: the description when there is one, devices, bandwidth, period.
    [[nodiscard]] QStringList lines() const;

    friend bool operator==(const Plan &, const Plan &) = default;
};

[[nodiscard]] QList<Plan> plansFromRows(const QVariantList &rows);
// The plan with the lowest price per day; on a tie the earlier one; 0 when none is priced.
[[nodiscard]] int recommendedPlanIndex(const QList<Plan> &plans);
