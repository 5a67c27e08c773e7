/*
 * Reads the loosely typed values of a plan row into numbers, labels and a symbol. The readers
 * differ in what they do with bad input: count() answers none, limit() and price() answer 0, and
 * countLabel() hands the text back. PlanOffer::fromRow() reads the day and device fields twice,
 * with count() for the number and countLabel() for the display, so 2.6 devices give no count but
 * the label "3".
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
        // Text has to be a whole number: "12" gives 12 and "12.0" none, although the number 12.0
        // passes above.
        const qint64 parsed = RowValues::text(value).trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // Rounding above 2^53 does no harm, because values beyond int's maximum are refused below.
        n = static_cast<double>(parsed);
    }
    // Checked in floating point first: casting an out-of-range double is undefined.
    if (!std::isfinite(n) || n < 0 || n > std::numeric_limits<int>::max() || n != std::floor(n))
        return std::nullopt;
    return static_cast<int>(n);
}

int limit(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        // Truncation comes after the range test, hence the margin of 1: 2147483647.5 still becomes
        // 2147483647, while 2147483648 gives 0. In range, 2.9 becomes 2 and -2.9 becomes -2.
        const double n = value.toDouble();
        // Checked in floating point first: casting an out-of-range double is undefined.
        if (!std::isfinite(n) || n >= double(std::numeric_limits<int>::max()) + 1.0
            || n <= double(std::numeric_limits<int>::min()) - 1.0)
            return 0;
        return static_cast<int>(std::trunc(n));
    }
    case QMetaType::QString: {
        bool ok = false;
        // "2.9" as text gives 0, unlike the number.
        const int parsed = value.toString().toInt(&ok, 10);
        return ok ? parsed : 0;
    }
    default:
        return 0;
    }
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
    // The first match wins, so the order decides for names with two of the words: "Pro Yearly"
    // gets the symbol for "year", not the one for "pro".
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

namespace PlanValues {

QString countLabel(const QVariant &value)
{
    const QString written = RowValues::text(value);
    bool ok = false;
    // Whole numbers are tried first to stay exact: 9007199254740993 would lose its last digit as a
    // double.
    const qlonglong whole = written.trimmed().toLongLong(&ok);
    if (ok)
        return QString::number(whole);
    const double number = written.trimmed().toDouble(&ok);
    if (ok && std::isfinite(number))
        return QString::number(std::round(number) + 0.0, 'f', 0); // + 0.0: never "-0"
    return written;
}

} // namespace PlanValues

PlanOffer PlanOffer::fromRow(const QVariantMap &row)
{
    PlanOffer offer;
    offer.id = RowValues::text(row.value(QStringLiteral("id")));
    const QVariant name = row.value(QStringLiteral("name"));
    if (!RowValues::isAbsent(name))
        offer.name = RowValues::text(name);
    offer.description = RowValues::text(row.value(QStringLiteral("description")));
    offer.price = PlanValues::price(row.value(QStringLiteral("price")));
    const QVariant days = row.value(QStringLiteral("duration_days"));
    const QVariant devices = row.value(QStringLiteral("max_devices"));
    offer.durationDays = PlanValues::count(days);
    offer.maxDevices = PlanValues::count(devices);
    if (!RowValues::isAbsent(days))
        offer.durationLabel = PlanValues::countLabel(days);
    if (!RowValues::isAbsent(devices))
        offer.devicesLabel = PlanValues::countLabel(devices);
    const QVariant bandwidth = row.value(QStringLiteral("bandwidth_gb"));
    // Unreadable or negative becomes 0, since none would mean unlimited.
    if (!RowValues::isAbsent(bandwidth))
        offer.bandwidthGb = PlanValues::count(bandwidth).value_or(0);
    const QVariant flag = row.value(QStringLiteral("is_active"));
    // A missing flag, the number 0 or the text "false" leaves the offer active.
    offer.active = !(flag.typeId() == QMetaType::Bool && !flag.toBool());
    return offer;
}
