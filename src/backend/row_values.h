#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// Lenient reading of backend values: text where text is needed, absent or null as the empty
// text or none, numbers as numbers or numeric text, ISO-8601 timestamps where dates are needed.
namespace RowValues {

[[nodiscard]] bool isAbsent(const QVariant &value);
// "" for absent/null; numbers without a needless ".0"; true/false; maps and lists as JSON.
[[nodiscard]] QString text(const QVariant &value);
// Only a text value that reads as an ISO-8601 date-time; in UTC.
[[nodiscard]] std::optional<QDateTime> isoDateTime(const QVariant &value);
// ISO-8601 reading of a text (fractions of any length, "Z", "+hh:mm", "+hh" or a blank for "T");
// without an offset, the time is local. The result is in UTC.
[[nodiscard]] std::optional<QDateTime> parseIsoDateTime(const QString &text);
// A number, or numeric text; none otherwise.
[[nodiscard]] std::optional<double> number(const QVariant &value);

} // namespace RowValues
