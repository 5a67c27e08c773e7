#include "backend/rest_query.h"

#include <QUrl>

RestQuery::RestQuery(QString table)
    : _table(std::move(table))
{}

RestQuery &RestQuery::select(QString columns)
{
    // The column list goes out without blanks, as the official clients send it.
    QString compact;
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c.isSpace() && !quoted)
            continue;
        compact += c;
    }
    _select = compact.isEmpty() ? QStringLiteral("*") : compact;
    return *this;
}

RestQuery &RestQuery::eq(QString column, QVariant value)
{
    QString text;
    if (value.typeId() == QMetaType::Bool)
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    else
        text = value.toString();
    _filters.append({std::move(column), QStringLiteral("eq.") + text});
    return *this;
}

RestQuery &RestQuery::orderBy(QString column, bool ascending, Nulls nulls)
{
    _order.append({std::move(column), ascending, nulls});
    return *this;
}

RestQuery &RestQuery::limit(int rows)
{
    _limit = rows;
    return *this;
}

RestQuery &RestQuery::offset(int rows)
{
    _offset = rows;
    return *this;
}

RestQuery &RestQuery::timeout(std::chrono::milliseconds limit)
{
    _timeout = limit;
    return *this;
}

QByteArray RestQuery::encodedQuery(bool withSelect) const
{
    // Everything but unreserved characters is percent-encoded, so "&", "=", "+" or "#" in a value
    // stay part of that value. Commas and parentheses of the query syntax are encoded as well,
    // as the official clients send them; the server decodes before it parses.
    QList<QByteArray> parts;
    const auto add = [&parts](const QString &key, const QString &value) {
        parts.append(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    };
    if (withSelect)
        add(QStringLiteral("select"), _select);
    for (const auto &[column, value] : _filters)
        add(column, value);
    if (!_order.isEmpty()) {
        QStringList keys;
        for (const Order &o : _order) {
            QString key = o.column + (o.ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
            if (o.nulls == Nulls::first)
                key += QStringLiteral(".nullsfirst");
            else if (o.nulls == Nulls::last)
                key += QStringLiteral(".nullslast");
            keys.append(key);
        }
        add(QStringLiteral("order"), keys.join(QLatin1Char(',')));
    }
    if (_limit)
        add(QStringLiteral("limit"), QString::number(*_limit));
    if (_offset)
        add(QStringLiteral("offset"), QString::number(*_offset));
    return parts.join('&');
}
