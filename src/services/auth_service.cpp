#include "services/auth_service.h"

#include "core/backend_errors.h"
#include "core/build_settings.h"
#include "core/log.h"
#include "backend/client_ref.h"
#include "l10n/app_localizations.h"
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

AuthFailure notConfigured()
{
    return {AuthFailureKind::notConfigured, QStringLiteral("Backend is not configured.")};
}

// The user reads a text of ours (or, for a refusal we do not know, the service's); the log gets
// the whole story.
AuthFailure failure(const char *what, const std::exception &e)
{
    tvxlog::error(lcServices, "AuthService", QString::fromLatin1(what), errorDetail(e));
    return AuthService::failureOf(e);
}

bool anyOf(const QString &value, std::initializer_list<const char *> candidates)
{
    for (const char *c : candidates)
        if (value == QLatin1String(c))
            return true;
    return false;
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

QCoro::Task<SignInResult> AuthService::login(QString email, QString password)
{
    BackendClient *client = _client();
    if (!client)
        co_return SignInResult{{}, notConfigured()};
    try {
        const AuthResponse response = co_await client->signInWithPassword(email, password);
        if (!response.session)
            co_return SignInResult{
                {}, AuthFailure{AuthFailureKind::noSession, QStringLiteral("Login failed. No session.")}};
        co_return SignInResult{response.session->accessToken, std::nullopt};
    } catch (const std::exception &e) {
        co_return SignInResult{{}, failure("sign-in failed", e)};
    }
}

QCoro::Task<RegisterResult> AuthService::registerAccount(QString email, QString name, QString password)
{
    using Outcome = RegisterResult::Outcome;
    BackendClient *client = _client();
    if (!client)
        co_return RegisterResult{Outcome::failed, {}, {}, notConfigured()};
    std::optional<QString> fingerprint;
    try {
        const QString id = (co_await DeviceIdentityProvider::resolve()).deviceId.trimmed();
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
        if (response.session)
            co_return RegisterResult{Outcome::signedIn, response.session->accessToken, {}, std::nullopt};
        if (!response.user)
            co_return RegisterResult{
                Outcome::failed, {}, {}, AuthFailure{AuthFailureKind::noUser, QStringLiteral("Registration failed")}};
        co_return RegisterResult{Outcome::needsConfirmation, {}, email, std::nullopt};
    } catch (const std::exception &e) {
        co_return RegisterResult{Outcome::failed, {}, {}, failure("sign-up failed", e)};
    }
}

QCoro::Task<AuthRequestResult> AuthService::resendConfirmation(QString email)
{
    BackendClient *client = _client();
    if (!client)
        co_return AuthRequestResult{notConfigured()};
    try {
        co_await client->resend(email, QStringLiteral("signup"));
        co_return AuthRequestResult{};
    } catch (const std::exception &e) {
        co_return AuthRequestResult{failure("resending the confirmation failed", e)};
    }
}

QCoro::Task<AuthRequestResult> AuthService::resetPassword(QString email)
{
    BackendClient *client = _client();
    if (!client)
        co_return AuthRequestResult{notConfigured()};
    try {
        QString site = BuildSettings::downloadSiteUrl();
        while (site.endsWith(QLatin1Char('/')))
            site.chop(1);
        co_await client->resetPasswordForEmail(email, site + QStringLiteral("/auth"));
        co_return AuthRequestResult{};
    } catch (const std::exception &e) {
        co_return AuthRequestResult{failure("the reset request failed", e)};
    }
}

AuthFailure AuthService::failureOf(const std::exception &e)
{
    using Kind = AuthFailureKind;
    const auto *auth = dynamic_cast<const AuthError *>(&e);
    if (!auth) {
        const bool noAnswer = dynamic_cast<const TransportError *>(&e) != nullptr;
        return {noAnswer ? Kind::unreachable : Kind::serviceFailed, errorDetail(e)};
    }
    const QString code = auth->code();
    const QString words = auth->message();
    // The machine code first; older services send only the words.
    if (anyOf(code, {"invalid_credentials"}) || words == QLatin1String("Invalid login credentials"))
        return {Kind::invalidCredentials, words};
    if (anyOf(code, {"email_not_confirmed"}) || words == QLatin1String("Email not confirmed"))
        return {Kind::emailNotConfirmed, words};
    if (anyOf(code, {"user_already_exists", "email_exists"}) || words == QLatin1String("User already registered"))
        return {Kind::alreadyRegistered, words};
    if (anyOf(code, {"weak_password"}) || words.startsWith(QLatin1String("Password should be at least")))
        return {Kind::weakPassword, words};
    if (anyOf(code, {"over_email_send_rate_limit", "over_request_rate_limit", "over_sms_send_rate_limit"})
        || auth->status() == 429 || words.contains(QLatin1String("rate limit"), Qt::CaseInsensitive)
        || words.startsWith(QLatin1String("For security purposes, you can only request this")))
        return {Kind::rateLimited, words};
    if (anyOf(code, {"email_address_invalid"}) || words.startsWith(QLatin1String("Unable to validate email address")))
        return {Kind::invalidEmail, words};
    if (auth->isRefusal())
        return {Kind::otherRefusal, words};
    return {Kind::serviceFailed, errorDetail(e)};
}

QString AuthFailure::text() const
{
    const auto say = [](TextKey key) { return AppLocalizations::of().text(key); };
    switch (kind) {
    case AuthFailureKind::notConfigured:
        return say("authNotConfigured");
    case AuthFailureKind::invalidCredentials:
        return say("authInvalidCredentials");
    case AuthFailureKind::emailNotConfirmed:
        return say("authEmailNotConfirmed");
    case AuthFailureKind::alreadyRegistered:
        return say("authAlreadyRegistered");
    case AuthFailureKind::weakPassword:
        return say("authWeakPassword")
            .replace(QStringLiteral("{n}"), QString::number(AuthService::minimumPasswordLength));
    case AuthFailureKind::invalidEmail:
        return say("authInvalidEmail");
    case AuthFailureKind::rateLimited:
        return say("authRateLimited");
    case AuthFailureKind::noSession:
        return say("authNoSession");
    case AuthFailureKind::noUser:
        return say("authRegistrationFailed");
    case AuthFailureKind::unreachable:
        return say("authUnreachable");
    case AuthFailureKind::serviceFailed:
        return say("serviceUnavailable");
    case AuthFailureKind::otherRefusal:
        return serviceText.isEmpty() ? say("serviceUnavailable") : serviceText;
    }
    return say("serviceUnavailable");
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
