#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// The signed-in user as the authentication service describes it.
struct AuthUser {
    QString id;
    QString email;            // empty when the user has no address
    QVariantMap userMetadata; // the account's "user_metadata"
    QJsonObject raw;          // the whole user object, kept for storage

    [[nodiscard]] static std::optional<AuthUser> fromJson(const QJsonObject &json);
};

// A session: the tokens, their expiry and the user. Holds secrets: never log it.
struct AuthSession {
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    qint64 expiresAt = 0; // seconds since the epoch; 0 when unknown
    qint64 expiresIn = 0; // the token's lifetime in seconds as issued; 0 when unknown
    AuthUser user;

    // Larger values from the network are taken as these: ten years, and the end of year 9999.
    static constexpr qint64 maxLifetime = 10LL * 366 * 24 * 3600;
    static constexpr qint64 maxExpiresAt = 253402300799LL;

    // The service's session answer ({"access_token", "refresh_token", "expires_at"|"expires_in", "user"}).
    // None unless it holds an access token, a refresh token and a user with an id.
    [[nodiscard]] static std::optional<AuthSession> fromJson(const QJsonObject &json);
    // The stored form; fromJson reads it back.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] bool expiresWithin(qint64 seconds) const;
    // How long before expiry a fresh token is fetched: a minute, less for short-lived tokens.
    [[nodiscard]] qint64 refreshMargin() const;
};

// The answer of a sign-in or sign-up: a session, a user, both or neither.
struct AuthResponse {
    std::optional<AuthSession> session;
    std::optional<AuthUser> user;
};

// What an update of the signed-in user changes; absent members are left alone.
struct UserAttributes {
    std::optional<QString> email;
    std::optional<QString> password;
    std::optional<QVariantMap> data; // merged into the user metadata by the service
};
