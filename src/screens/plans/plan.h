#pragma once

#include <QList>
#include <QMetaType>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "services/plan_values.h"

// One plan on sale as every plan screen shows it (subscribe cards, registration tiles, the
// console's tiles), made from the service's offer: the texts each of them draws by its own rules,
// and the price per day that picks the recommended plan.
class Plan {
    Q_GADGET
    QML_VALUE_TYPE(plan)
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString description MEMBER description CONSTANT FINAL)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT FINAL)
    Q_PROPERTY(double price MEMBER price CONSTANT FINAL)
    Q_PROPERTY(bool isFree READ isFree CONSTANT FINAL)
    Q_PROPERTY(QString priceText READ priceText CONSTANT FINAL)
    Q_PROPERTY(QString periodLabel READ periodLabel CONSTANT FINAL)
    Q_PROPERTY(QString periodSuffix READ periodSuffix CONSTANT FINAL)
    Q_PROPERTY(QString deviceLine READ deviceLine CONSTANT FINAL)
    Q_PROPERTY(QString daysLine READ daysLine CONSTANT FINAL)
    Q_PROPERTY(QStringList lines READ lines CONSTANT FINAL)
    // The registration tile's texts, in the interface language.
    Q_PROPERTY(QString tilePrice READ tilePrice CONSTANT FINAL)
    Q_PROPERTY(QString tilePeriod READ tilePeriod CONSTANT FINAL)
    Q_PROPERTY(QString tileDevices READ tileDevices CONSTANT FINAL)
    Q_PROPERTY(QString tileDays READ tileDays CONSTANT FINAL)
    // The console tile's: its price ("¥30", "¥19.90"; empty when free) and count labels.
    Q_PROPERTY(bool unnamed MEMBER unnamed CONSTANT FINAL)
    Q_PROPERTY(QString consolePrice READ consolePrice CONSTANT FINAL)
    Q_PROPERTY(bool hasDevicesLabel READ hasDevicesLabel CONSTANT FINAL)
    Q_PROPERTY(QString devicesLabel READ devicesLabelText CONSTANT FINAL)
    Q_PROPERTY(bool hasDurationLabel READ hasDurationLabel CONSTANT FINAL)
    Q_PROPERTY(QString durationLabel READ durationLabelText CONSTANT FINAL)
    // A free plan whose own name already says so: its price is then written as a number.
    Q_PROPERTY(bool nameSaysFree READ nameSaysFree CONSTANT FINAL)

public:
    [[nodiscard]] static Plan fromOffer(const PlanOffer &offer);
    [[nodiscard]] static Plan fromRow(const QVariantMap &row) { return fromOffer(PlanOffer::fromRow(row)); }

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
    bool unnamed = true;
    std::optional<QString> devicesLabel;
    std::optional<QString> durationLabel;

    // A negative price is a broken row, never a checkout.
    [[nodiscard]] bool isFree() const { return price <= 0; }
    // "Free" ("¥0" when the name says so already), or "¥" with two decimals.
    [[nodiscard]] QString priceText() const;
    // The cost of one day; none (0) unless both the price and the period are positive.
    [[nodiscard]] double pricePerDay() const;
    // The subscribe card's "per year" / "per quarter" / "per month" / "for N days"; empty when free.
    [[nodiscard]] QString periodLabel() const;
    // "/year" / "/quarter" / "/month" / " for N days": the plan's own period.
    [[nodiscard]] QString periodSuffix() const;
    // "1 device", "3 devices"
    [[nodiscard]] QString deviceLine() const;
    // "30-day plan"
    [[nodiscard]] QString daysLine() const;
    // "Unlimited bandwidth" or "100GB bandwidth"
    [[nodiscard]] QString bandwidthLine() const;
    // The card's feature lines: the description when there is one, devices, bandwidth, period.
    [[nodiscard]] QStringList lines() const;

    [[nodiscard]] QString tilePrice() const;
    [[nodiscard]] QString tilePeriod() const;
    [[nodiscard]] QString tileDevices() const;
    [[nodiscard]] QString tileDays() const;
    [[nodiscard]] QString consolePrice() const;
    [[nodiscard]] bool hasDevicesLabel() const { return devicesLabel.has_value(); }
    [[nodiscard]] QString devicesLabelText() const { return devicesLabel.value_or(QString()); }
    [[nodiscard]] bool hasDurationLabel() const { return durationLabel.has_value(); }
    [[nodiscard]] QString durationLabelText() const { return durationLabel.value_or(QString()); }
    [[nodiscard]] bool nameSaysFree() const;

    friend bool operator==(const Plan &, const Plan &) = default;
};

[[nodiscard]] QList<Plan> plansFromOffers(const QList<PlanOffer> &offers);
[[nodiscard]] QList<Plan> plansFromRows(const QVariantList &rows);
// The plan with the lowest price per day; on a tie the earlier one; 0 when none is priced.
[[nodiscard]] int recommendedPlanIndex(const QList<Plan> &plans);
