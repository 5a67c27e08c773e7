/*
 * Builds the backend's exceptions and turns raw answers into them. The two FromAnswer functions
 * take an HTTP status and body and pick out message and code, reading single fields through
 * backendText; decodeBackendBody gives a general variant, of the kind FunctionError takes as its
 * body. Each constructor settles the text that what() returns, and errorDetail later adds the HTTP
 * status to it.
 */
#include "core/backend_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The parameter has been moved from by the time _utf8 is built, so the bytes come from the member;
// _text must therefore be declared before _utf8. Keeping the bytes in the object gives what() a
// pointer that outlives the call.
BackendError::BackendError(QString text)
    : _text(std::move(text))
    , _utf8(_text.toUtf8())
{}

AuthError::AuthError(QString message, int status, QString code)
    : BackendError(message)
    , _message(std::move(message))
    , _status(status)
    , _code(std::move(code))
{}

// Marks the error as generic: its text was made up by the client, not sent by the service.
AuthError AuthError::withoutMessage(QString message, int status)
{
    AuthError error(std::move(message), status, QString());
    error._generic = true;
    return error;
}

// The base is initialised before the members, so message is still intact when it is read here and
// moved only afterwards. With an empty message and status 503 the text is "HTTP 503", while
// _message stays empty.
RestError::RestError(QString code, QString message, QString details, QString hint, int status)
    : BackendError(message.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : message)
    , _code(std::move(code))
    , _message(std::move(message))
    , _details(std::move(details))
    , _hint(std::move(hint))
    , _status(status)
{}

namespace {
QString functionErrorText(int status, const QVariant &body)
{
    QString text = QStringLiteral("Edge Function returned a non-2xx status code (%1)").arg(status);
    QString detail;
    if (body.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = body.toMap();
        // The first key holding a text wins: {"message": 5, "error": "no quota"} gives "no quota",
        // since the number is passed over.
        for (const char *key : {"message", "error", "msg"}) {
            if (map.value(QLatin1String(key)).typeId() == QMetaType::QString) {
                detail = map.value(QLatin1String(key)).toString();
                break;
            }
        }
    } else if (body.typeId() == QMetaType::QString) {
        detail = body.toString().left(200);
    }
    return detail.isEmpty() ? text : text + QStringLiteral(": ") + detail;
}
} // namespace

FunctionError::FunctionError(int status, QVariant body)
    : BackendError(functionErrorText(status, body))
    , _status(status)
    , _body(std::move(body))
{}

TransportError::TransportError(QString text, bool timedOut)
    : BackendError(std::move(text))
    , _timedOut(timedOut)
{}

QString errorDetail(const std::exception &e)
{
    const QString text = QString::fromUtf8(e.what());
    int status = 0;
    if (const auto *auth = dynamic_cast<const AuthError *>(&e))
        status = auth->status();
    else if (const auto *rest = dynamic_cast<const RestError *>(&e))
        status = rest->status();
    else if (const auto *function = dynamic_cast<const FunctionError *>(&e))
        status = function->status();
    // A status of 0 means there was no HTTP answer to name; a TransportError has none either, so
    // its text goes out alone.
    return status > 0 ? QStringLiteral("%1 (HTTP %2)").arg(text).arg(status) : text;
}

QString backendText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, objects, arrays and missing fields all end up here, which lets callers treat an empty
    // text as "try the next field".
    return {};
}

QVariant decodeBackendBody(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError) {
        if (doc.isObject())
            return doc.object().toVariantMap();
        if (doc.isArray())
            return doc.array().toVariantList();
    }
    // A bare JSON scalar ("null", 3, "text").
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &error);
    // Brackets let a lone scalar parse as an array: 3 becomes [3] and yields its one element. The
    // size test turns away a body like "1,2", which would parse as two elements and is returned as
    // plain text instead.
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return wrapped.array().first().toVariant();
    return QString::fromUtf8(body);
}

AuthError authErrorFromAnswer(int status, const QByteArray &body)
{
    // A body that is not a JSON object gives an empty object here, so each lookup below comes back
    // empty and the generic error results.
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    QString message;
    for (const char *key : {"msg", "message", "error_description", "error"}) {
        message = backendText(json.value(QLatin1String(key)));
        if (!message.isEmpty())
            break;
    }
    QString code = backendText(json.value(QLatin1String("error_code")));
    // In the OAuth form "error" is the code, not the message: {"error": "invalid_grant",
    // "error_description": "Bad login"} gives the message "Bad login" and the code
    // "invalid_grant".
    if (code.isEmpty() && json.contains(QLatin1String("error_description")))
        code = backendText(json.value(QLatin1String("error")));
    if (message.isEmpty())
        return AuthError::withoutMessage(
            QStringLiteral("The authentication service answered with status %1.").arg(status), status);
    return AuthError(message, status, code);
}

RestError restErrorFromAnswer(int status, const QByteArray &body)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    if (parse.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject json = doc.object();
        return RestError(
            backendText(json.value(QLatin1String("code"))), backendText(json.value(QLatin1String("message"))),
            backendText(json.value(QLatin1String("details"))), backendText(json.value(QLatin1String("hint"))), status);
    }
    // Anything but a JSON object, such as a proxy's HTML page, becomes the message itself, cut to
    // 200 characters. A blank body leaves it empty, and the constructor falls back to the status.
    return RestError(QString(), QString::fromUtf8(body).trimmed().left(200), QString(), QString(), status);
}
