/*
 * Builds the exceptions for failed backend calls: each constructor settles one readable text for
 * the BackendError base and keeps the remaining details in its own members.
 */
#include "backend/backend_errors.h"

#include <QJsonDocument>

// Encodes _text, since text is already moved from; _text must therefore be declared before _utf8.
BackendError::BackendError(QString text) : _text(std::move(text)), _utf8(_text.toUtf8()) {}

AuthError::AuthError(QString message, int status, QString code)
    : BackendError(message), _message(std::move(message)), _status(status), _code(std::move(code))
{
}

// An empty message with status 404 reads "HTTP 404" in the base, while _message stays empty.
RestError::RestError(QString code, QString message, QString details, QString hint, int status)
    : BackendError(message.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : message), _code(std::move(code)),
      _message(std::move(message)), _details(std::move(details)), _hint(std::move(hint)), _status(status)
{
}

namespace {
QString functionErrorText(int status, const QVariant &body)
{
    QString text = QStringLiteral("Edge Function returned a non-2xx status code (%1)").arg(status);
    QString detail;
    if (body.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = body.toMap();
        // The first key holding a string wins, even an empty one, which leaves no detail. Status
        // 429 with {"error": "quota", "msg": "x"} ends in "(429): quota".
        for (const char *key : {"message", "error", "msg"}) {
            if (map.value(QLatin1String(key)).typeId() == QMetaType::QString) {
                detail = map.value(QLatin1String(key)).toString();
                break;
            }
        }
    } else if (body.typeId() == QMetaType::QString) {
        // Caps a plain text body, such as an HTML page, at 200 UTF-16 units.
        detail = body.toString().left(200);
    }
    return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
}
} // namespace

FunctionError::FunctionError(int status, QVariant body)
    : BackendError(functionErrorText(status, body)), _status(status), _body(std::move(body))
{
}

TransportError::TransportError(QString text, bool timedOut) : BackendError(std::move(text)), _timedOut(timedOut) {}
