#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// How a plan row's numbers and name are read. Rows come from the network, so a
// count is taken only when it is a whole number in range (no NaN, no 1e300, nothing negative).
namespace PlanValues {

// A whole, non-negative number that fits an int: the value itself, or its text form.
[[nodiscard]] std::optional<int> count(const QVariant &value);
// "price" read as a decimal number; 0 when absent, unreadable or not finite.
[[nodiscard]] double price(const QVariant &value);
// A device limit: numbers truncated, decimal text taken whole; 0 when absent, unreadable or
// outside int's range (a limit nobody set).
[[nodiscard]] int limit(const QVariant &value);
// The symbol shown before a plan's name.
[[nodiscard]] QString symbol(const QString &name);

} // namespace PlanValues

// One plan on sale, read once from its backend row; each screen draws it by its own rules.
struct PlanOffer {
    QString id;                  // text form of "id"; empty when absent
    std::optional<QString> name; // none when absent
    QString description;         // empty when absent
    double price = 0;            // see PlanValues::price
    std::optional<int> durationDays;
    std::optional<int> maxDevices;
    std::optional<int> bandwidthGb; // none when absent: unlimited; 0 when unreadable
    // The console's count labels of "max_devices" and "duration_days" (5, 2.6 -> "3", other text
    // unchanged); none when absent.
    std::optional<QString> devicesLabel;
    std::optional<QString> durationLabel;
    bool active = true; // false only when "is_active" is the boolean false

    [[nodiscard]] bool isFree() const { return price <= 0; }
    [[nodiscard]] static PlanOffer fromRow(const QVariantMap &row);
    friend bool operator==(const PlanOffer &, const PlanOffer &) = default;
};

namespace PlanValues {
// The console's count label: whole numbers as they are, decimals rounded, other text unchanged.
[[nodiscard]] QString countLabel(const QVariant &value);
} // namespace PlanValues
