#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// How a plan row's numbers and name are read. Rows come from the network, so a
// count is taken only when it is a whole number in range (no NaN, no 1e300, nothing negative).
namespace PlanValues {

// A whole, non-negative number that fits an int: the value itself, or its text form.
[[nodiscard]] std::optional<int> count(const QVariant &value);
// "price" read as a decimal number; 0 when absent, unreadable or not finite.
[[nodiscard]] double price(const QVariant &value);
// The symbol shown before a plan's name.
[[nodiscard]] QString symbol(const QString &name);

} // namespace PlanValues
