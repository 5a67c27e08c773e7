/*
 * Converts untyped row values into numbers that are fit to use and picks a symbol from words in a
 * plan's name. Unusable counts become nullopt, whereas unusable prices become 0.
 */
#include "services/plan_values.h"

#include "backend/row_values.h"

#include <cmath>
#include <limits>

namespace PlanValues {

std::optional<int> count(const QVariant &value)
{
    if (RowValues::isAbsent(value))
        return std::nullopt;
    double n = 0;
    const int type = value.typeId();
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt || type == QMetaType::ULongLong
        || type == QMetaType::Double) {
        n = value.toDouble();
    } else {
        bool ok = false;
        // Text must be a whole integer: " 12 " gives 12, but "12.0" is refused although the number
        // 12.0 is accepted.
        const qint64 parsed = RowValues::text(value).trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        n = static_cast<double>(parsed);
    }
    // Checked in floating point first: casting an out-of-range double is undefined.
    if (!std::isfinite(n) || n < 0 || n > std::numeric_limits<int>::max() || n != std::floor(n))
        return std::nullopt;
    return static_cast<int>(n);
}

double price(const QVariant &value)
{
    bool ok = false;
    const double n = RowValues::text(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(n) ? n : 0.0;
}

QString symbol(const QString &name)
{
    const QString lower = name.toLower();
    const auto has = [&](std::initializer_list<const char *> latin, std::initializer_list<const char16_t *> chinese) {
        for (const char *word : latin)
            if (lower.contains(QLatin1String(word)))
                return true;
        for (const char16_t *word : chinese)
            if (name.contains(QString::fromUtf16(word)))
                return true;
        return false;
    };
    // The first match wins, so the order of these tests is part of the result: "Pro Monthly" gets
    // the crown, not the lightning bolt, and "Premium Year" the rocket. Words match anywhere in
    // the name, so "monthly" counts as "month".
    if (has({"free"}, {u"免费"}))
        return QStringLiteral("🆓");
    if (has({"ultimate", "max", "year"}, {u"年"}))
        return QStringLiteral("🚀");
    if (has({"pro", "premium", "quarter"}, {u"季"}))
        return QStringLiteral("👑");
    if (has({"basic", "month"}, {u"月"}))
        return QStringLiteral("⚡");
    return QStringLiteral("✨");
}

} // namespace PlanValues
