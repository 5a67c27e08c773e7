#pragma once

#include <QString>
#include <QCoroTask>

#include <optional>

// Why the authentication service did not do what was asked. The known refusals have texts of
// our own; the service's words (`serviceText`) go to the log, and are shown only for a refusal
// we do not know.
enum class AuthFailureKind {
    notConfigured,      // no backend client
    invalidCredentials, // "Invalid login credentials"
    emailNotConfirmed,  // "Email not confirmed": the sign-in screen offers to resend
    alreadyRegistered,  // "User already registered"
    weakPassword,       // shorter than the service accepts
    invalidEmail,       // an address the service cannot read
    rateLimited,        // too many requests or e-mails for now
    noSession,          // a sign-in answered without a session
    noUser,             // a sign-up answered with neither session nor user
    unreachable,        // no answer at all
    serviceFailed,      // the service failed (5xx, an answer that cannot be read)
    otherRefusal,       // a refusal we have no text for: the service's own words
};

struct AuthFailure {
    AuthFailureKind kind = AuthFailureKind::unreachable;
    QString serviceText; // the service's words or the error's description; for the log
    // What the user reads, in the interface language.
    [[nodiscard]] QString text() const;
};

// A sign-in: the new session's access token, or why there is none.
struct SignInResult {
    QString accessToken; // set exactly when `failure` is none
    std::optional<AuthFailure> failure;
    [[nodiscard]] bool ok() const { return !failure; }
};

// A sign-up: signed in at once, or an account that waits for its address to be confirmed.
struct RegisterResult {
    enum class Outcome { signedIn, needsConfirmation, failed };
    Outcome outcome = Outcome::failed;
    QString accessToken;         // signedIn
    QString confirmationAddress; // needsConfirmation: the address exactly as passed in
    std::optional<AuthFailure> failure;
};

// A request that only succeeds or not (resend the confirmation, send a reset e-mail).
struct AuthRequestResult {
    std::optional<AuthFailure> failure;
    [[nodiscard]] bool ok() const { return !failure; }
};

// The screens' way to the backend's authentication. Every call answers a result; none throws.
class AuthService final {
public:
    AuthService() = delete;

    // The shortest password the client accepts; the console's password change agrees.
    static constexpr int minimumPasswordLength = 8;

    static QCoro::Task<bool> isLoggedIn();
    static QCoro::Task<SignInResult> login(QString email, QString password);
    static QCoro::Task<RegisterResult> registerAccount(QString email, QString name, QString password);
    static QCoro::Task<AuthRequestResult> resendConfirmation(QString email);
    static QCoro::Task<AuthRequestResult> resetPassword(QString email);
    // Never fails.
    static QCoro::Task<void> logout();

    [[nodiscard]] static std::optional<QString> currentUserEmail();
    // The "name" entry of the user metadata when it is text.
    [[nodiscard]] static std::optional<QString> currentUserName();

    // The kind of failure an exception of the backend client stands for.
    [[nodiscard]] static AuthFailure failureOf(const std::exception &e);

    // Tests: resolve the backend client again at the next use.
    static void resetForTesting();
};
