// Backend answers as the client reads them: session and user objects, error bodies of the
// authentication, REST and function interfaces, and the rows of REST queries with every value
// read as text, number and timestamp.
#include "backend/auth_session.h"
#include "core/backend_errors.h"
#include "backend/row_values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

namespace {

void readValue(const QVariant &value, int depth)
{
    (void)RowValues::isAbsent(value);
    (void)RowValues::text(value);
    (void)RowValues::number(value);
    (void)RowValues::isoDateTime(value);
    if (value.typeId() == QMetaType::QString)
        (void)RowValues::parseIsoDateTime(value.toString());
    if (depth > 3)
        return;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            readValue(it.value(), depth + 1);
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList())
            readValue(item, depth + 1);
    }
}

void readSession(const QJsonObject &json)
{
    (void)AuthUser::fromJson(json);
    const auto session = AuthSession::fromJson(json);
    if (!session)
        return;
    (void)session->expiresWithin(60);
    (void)session->refreshMargin();
    // What is stored must read back as the same session.
    const auto again = AuthSession::fromJson(session->toJson());
    if (!again || again->expiresAt != session->expiresAt || again->accessToken != session->accessToken)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const int status = size > 0 ? 400 + data[0] % 200 : 500;
    // Error bodies of every service, whatever they hold: an error with the status, never a crash.
    const AuthError auth = authErrorFromAnswer(status, body);
    const RestError rest = restErrorFromAnswer(status, body);
    if (auth.status() != status || rest.status() != status || rest.text().isEmpty())
        __builtin_trap();
    (void)FunctionError(status, decodeBackendBody(body)).text();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        // A body that is not JSON reaches the user only through the error's text.
        (void)FunctionError(status, QString::fromUtf8(body)).text();
        return 0;
    }
    if (doc.isObject()) {
        readSession(doc.object());
        const QVariantMap map = doc.object().toVariantMap();
        (void)FunctionError(status, map).text();
        readValue(map, 0);
    } else if (doc.isArray()) {
        for (const QJsonValue &row : doc.array()) {
            if (row.isObject())
                readSession(row.toObject());
            readValue(row.toVariant(), 0);
        }
    }
    return 0;
}
