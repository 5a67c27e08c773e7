/*
 * Turns the authentication service's JSON into sessions and users, writes sessions back as JSON,
 * and tells when a token is due for renewal. Parsing insists on the tokens and the user, while
 * expiry times are brought into a range that later arithmetic can hold. The two expiry methods
 * work as a pair: a caller passes refreshMargin to expiresWithin.
 */
#include "backend/auth_session.h"

#include <QDateTime>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// A count of seconds from the network, as a whole number in [0, most]; 0 for anything that is
// not a positive number. Keeps later arithmetic (milliseconds, sums with the clock) in range.
qint64 secondsWithin(const QJsonValue &value, qint64 most)
{
    if (!value.isDouble())
        return 0;
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    // Compared before the cast, because converting a double beyond the range of qint64 is
    // undefined. Fractions are cut: 3599.9 gives 3599, and 0.5 gives 0.
    return seconds >= double(most) ? most : qint64(seconds);
}

} // namespace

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
    session.expiresIn = secondsWithin(json.value(QLatin1String("expires_in")), maxLifetime);
    session.expiresAt = secondsWithin(json.value(QLatin1String("expires_at")), maxExpiresAt);
    // With only a lifetime given, expiry counts from this machine's clock at parsing; toJson
    // stores the sum, so a later read does not start the lifetime anew.
    if (session.expiresAt == 0 && session.expiresIn > 0)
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
    // An unknown expiry (0) never counts as near; one already past gives a negative difference and
    // does.
    return expiresAt > 0 && expiresAt - QDateTime::currentSecsSinceEpoch() <= seconds;
}

qint64 AuthSession::refreshMargin() const
{
    if (expiresIn <= 0)
        return 60;
    // A lifetime of 3600 s gives 60, one of 40 s gives 20, so a fresh short-lived token is not due
    // at once.
    return std::min<qint64>(60, expiresIn / 2);
}
