/*
 * Turns sign-in, registration and mail requests into small QVariantMap records that a screen can
 * read without handling exceptions. A call fetches the client first, answers a plain result when
 * there is none, then awaits the backend and maps the response. A std::exception from a login,
 * registration or mail request becomes a logged error plus a message record. The methods share one
 * client reference held for the whole process; the two current-user readers are plain calls that
 * await nothing.
 */
#include "services/auth_service.h"

#include "core/build_settings.h"
#include "core/log.h"
#include "backend/client_ref.h"
#include "services/device_identity.h"

namespace {

// A function-local static is built on first use, so no other static initialiser can meet it
// unbuilt, and the test reset acts on the same object.
BackendClientRef &clientRef()
{
    static BackendClientRef ref;
    return ref;
}

BackendClient *_client()
{
    return clientRef().get();
}

QVariantMap message(const QString &text)
{
    return {{QStringLiteral("message"), text}};
}

// The user reads a text of ours (or the service's refusal of what they sent); the log gets the rest.
QVariantMap failure(const std::exception &e)
{
    tvxlog::error(lcServices, "AuthService", QStringLiteral("the request failed"), errorDetail(e));
    return message(errorText(e));
}

QVariantMap notConfigured()
{
    return message(QStringLiteral("Backend is not configured."));
}

QVariantMap ok()
{
    return {{QStringLiteral("ok"), true}};
}

} // namespace

void AuthService::resetForTesting()
{
    clientRef().resetForTesting();
}

QCoro::Task<bool> AuthService::isLoggedIn()
{
    BackendClient *client = _client();
    co_return client && client->currentSession().has_value();
}

QCoro::Task<QVariantMap> AuthService::login(QString email, QString password)
{
    BackendClient *client = _client();
    if (!client)
        co_return notConfigured();
    try {
        const AuthResponse response = co_await client->signInWithPassword(email, password);
        // A response without an exception is still not a login: the token is found only inside a
        // session.
        if (!response.session)
            co_return message(QStringLiteral("Login failed. No session."));
        co_return QVariantMap{{QStringLiteral("token"), response.session->accessToken}};
    } catch (const std::exception &e) {
        co_return failure(e);
    }
}

QCoro::Task<QVariantMap> AuthService::registerAccount(QString email, QString name, QString password)
{
    BackendClient *client = _client();
    if (!client)
        co_return notConfigured();
    std::optional<QString> fingerprint;
    try {
        const QString id = (co_await DeviceIdentityProvider::resolve()).deviceId.trimmed();
        // A blank id leaves the optional empty, so the metadata gets no device_fingerprint entry
        // at all rather than an empty one.
        if (!id.isEmpty())
            fingerprint = id;
    } catch (...) {
        // Registration goes on without the fingerprint.
    }
    QVariantMap data{{QStringLiteral("name"), name}};
    if (fingerprint)
        data.insert(QStringLiteral("device_fingerprint"), *fingerprint);
    try {
        const AuthResponse response = co_await client->signUp(email, password, data);
        // The session is tested before the user, so a response holding both yields the token. A
        // user without a session means the account waits for confirmation, and the address sent
        // back is the one passed in.
        if (response.session)
            co_return QVariantMap{{QStringLiteral("token"), response.session->accessToken}};
        if (!response.user)
            co_return message(QStringLiteral("Registration failed"));
        co_return QVariantMap{{QStringLiteral("needsEmailConfirmation"), true}, {QStringLiteral("email"), email}};
    } catch (const std::exception &e) {
        co_return failure(e);
    }
}

QCoro::Task<QVariantMap> AuthService::resendConfirmation(QString email)
{
    BackendClient *client = _client();
    if (!client)
        co_return notConfigured();
    try {
        co_await client->resend(email, QStringLiteral("signup"));
        co_return ok();
    } catch (const std::exception &e) {
        co_return failure(e);
    }
}

QCoro::Task<QVariantMap> AuthService::resetPassword(QString email)
{
    BackendClient *client = _client();
    if (!client)
        co_return notConfigured();
    try {
        QString site = BuildSettings::downloadSiteUrl();
        // Trailing slashes go first so that exactly one stands before "auth": a setting ending in
        // two slashes loses both.
        while (site.endsWith(QLatin1Char('/')))
            site.chop(1);
        co_await client->resetPasswordForEmail(email, site + QStringLiteral("/auth"));
        co_return ok();
    } catch (const std::exception &e) {
        co_return failure(e);
    }
}

QCoro::Task<void> AuthService::logout()
{
    BackendClient *client = _client();
    if (!client)
        co_return;
    try {
        co_await client->signOut();
    } catch (...) {
        // Signing out never fails for the caller.
    }
}

std::optional<QString> AuthService::currentUserEmail()
{
    BackendClient *client = _client();
    const auto user = client ? client->currentUser() : std::nullopt;
    if (!user || user->email.isEmpty())
        return std::nullopt;
    return user->email;
}

std::optional<QString> AuthService::currentUserName()
{
    BackendClient *client = _client();
    const auto user = client ? client->currentUser() : std::nullopt;
    if (!user)
        return std::nullopt;
    const QVariant name = user->userMetadata.value(QStringLiteral("name"));
    // A missing entry gives an invalid QVariant, which fails this type test too. An empty text
    // passes and is returned as it is, unlike an empty email above.
    if (name.typeId() != QMetaType::QString)
        return std::nullopt;
    return name.toString();
}
