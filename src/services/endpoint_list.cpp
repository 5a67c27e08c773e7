/*
 * Turns the endpoint document into a list in one pass; a wrong shape gives an empty list, an
 * unusable entry is skipped, and only malformed JSON sets parseError.
 */
#include "services/endpoint_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace EndpointList {

QStringList parse(const QByteArray &body, QString *parseError)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        if (parseError)
            *parseError = error.errorString();
        return {};
    }
    if (!doc.isObject() || !doc.object().value(QLatin1String("endpoints")).isArray())
        return {};
    QStringList out;
    for (const QJsonValue &entry : doc.object().value(QLatin1String("endpoints")).toArray()) {
        const QJsonValue url = entry.toObject().value(QLatin1String("url"));
        if (!entry.isObject() || !url.isString())
            continue;
        QString text = url.toString().trimmed();
        // Callers append paths that begin with "/", so "host/" plus "/healthz" would otherwise
        // contain a double slash.
        if (text.endsWith(QLatin1Char('/')))
            text.chop(1);
        if (text.isEmpty())
            continue; // "" and "/" name no endpoint
        out.append(text);
    }
    return out;
}

} // namespace EndpointList
