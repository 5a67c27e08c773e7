/*
 * Turns loosely typed backend values into text, UTC date-times and numbers, giving an empty result
 * instead of an error when a value does not fit. isoDateTime only filters by type;
 * parseIsoDateTime then rewrites the text into one regular form before Qt parses it.
 */
#include "backend/row_values.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

namespace RowValues {

bool isAbsent(const QVariant &value)
{
    // QJsonValue turns a JSON null into a variant holding nullptr, while a missing map key gives
    // an invalid one; both count as absent.
    return !value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr;
}

QString text(const QVariant &value)
{
    if (isAbsent(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QVariantList:
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    default:
        return value.toString();
    }
}

std::optional<QDateTime> parseIsoDateTime(const QString &raw)
{
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}(?::\\d{2})?)(?:[.,](\\d+))?(Z|z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const auto m = shape.match(raw.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    QString normal = m.captured(1) + QLatin1Char('T') + m.captured(2);
    if (m.capturedLength(2) == 5)
        normal += QStringLiteral(":00");
    // Qt gets exactly three fraction digits: "5" becomes "500", and "123456" is cut, not rounded,
    // to "123".
    if (m.capturedLength(3) > 0)
        normal += QLatin1Char('.') + (m.captured(3) + QStringLiteral("000")).left(3);
    // No offset means local time, as ISO 8601 has it.
    QString zone = m.captured(4);
    // The length tells the offset forms apart: "+02" becomes "+02:00", "+0230" gets its colon at
    // index 3, and "+02:30" passes unchanged.
    if (zone.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0)
        zone = QStringLiteral("Z");
    else if (zone.size() == 3)
        zone += QStringLiteral(":00");
    else if (zone.size() == 5)
        zone.insert(3, QLatin1Char(':'));
    const QDateTime parsed = QDateTime::fromString(normal + zone, Qt::ISODateWithMs);
    // The pattern checks only digit counts, so a month 13 gets this far and is turned away here.
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toUTC();
}

std::optional<QDateTime> isoDateTime(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return parseIsoDateTime(value.toString());
}

std::optional<double> number(const QVariant &value)
{
    if (isAbsent(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        // The conversion uses the C locale: "1.5" is a number, "1,5" and an empty text are none.
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace RowValues
