#include "backend/auth_session.h"

#include <QDateTime>
#include <QJsonValue>

#include <algorithm>

std::optional<AuthUser> AuthUser::fromJson(const QJsonObject &json)
{
    const QString id = json.value(QLatin1String("id")).toString();
    if (id.isEmpty())
        return std::nullopt;
    AuthUser user;
    user.id = id;
    user.email = json.value(QLatin1String("email")).toString();
    user.userMetadata = json.value(QLatin1String("user_metadata")).toObject().toVariantMap();
    user.raw = json;
    return user;
}

std::optional<AuthSession> AuthSession::fromJson(const QJsonObject &json)
{
    AuthSession session;
    session.accessToken = json.value(QLatin1String("access_token")).toString();
    session.refreshToken = json.value(QLatin1String("refresh_token")).toString();
    const auto user = AuthUser::fromJson(json.value(QLatin1String("user")).toObject());
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || !user)
        return std::nullopt;
    session.user = *user;
    const QString type = json.value(QLatin1String("token_type")).toString();
    if (!type.isEmpty())
        session.tokenType = type;
    const QJsonValue expiresAt = json.value(QLatin1String("expires_at"));
    const QJsonValue expiresIn = json.value(QLatin1String("expires_in"));
    if (expiresIn.isDouble())
        session.expiresIn = expiresIn.toInteger();
    if (expiresAt.isDouble())
        session.expiresAt = expiresAt.toInteger();
    else if (session.expiresIn > 0)
        session.expiresAt = QDateTime::currentSecsSinceEpoch() + session.expiresIn;
    return session;
}

QJsonObject AuthSession::toJson() const
{
    QJsonObject json;
    json.insert(QLatin1String("access_token"), accessToken);
    json.insert(QLatin1String("refresh_token"), refreshToken);
    json.insert(QLatin1String("token_type"), tokenType);
    json.insert(QLatin1String("expires_at"), expiresAt);
    json.insert(QLatin1String("expires_in"), expiresIn);
    json.insert(QLatin1String("user"), user.raw);
    return json;
}

bool AuthSession::expiresWithin(qint64 seconds) const
{
    return expiresAt > 0 && expiresAt - QDateTime::currentSecsSinceEpoch() <= seconds;
}

qint64 AuthSession::refreshMargin() const
{
    if (expiresIn <= 0)
        return 60;
    return std::min<qint64>(60, expiresIn / 2);
}
