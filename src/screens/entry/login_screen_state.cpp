/*
 * Keeps the sign-in fields and runs sign-in and password reset as coroutines started without
 * waiting. Each flow checks its input, calls AuthService, asks its ScreenGuard whether the screen
 * is still there, and then reports through say() or, for a sign-in, the signedIn signal. Success
 * is read from the presence of a key in the reply: "token" for sign-in, "ok" for reset.
 */
#include "screens/entry/login_screen_state.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "services/auth_service.h"

void LoginScreenState::setEmail(const QString &email)
{
    // An unchanged value emits nothing, which keeps a two-way binding from QML from going round in
    // circles.
    if (email == _email)
        return;
    _email = email;
    Q_EMIT emailChanged();
}

void LoginScreenState::setPassword(const QString &password)
{
    if (password == _password)
        return;
    _password = password;
    Q_EMIT passwordChanged();
}

void LoginScreenState::setResetRunning(bool running)
{
    if (running == _resetRunning)
        return;
    _resetRunning = running;
    Q_EMIT resetRunningChanged();
}

void LoginScreenState::signIn()
{
    fireAndForget(signInFlow(), "loginScreen");
}

void LoginScreenState::requestReset()
{
    if (_resetRunning)
        return;
    fireAndForget(resetFlow(), "loginScreen");
}

QCoro::Task<void> LoginScreenState::signInFlow()
{
    // Local copies: typing during the request does not alter what was sent, and the field itself
    // keeps its spaces.
    const QString email = _email.trimmed();
    const QString password = _password; // sent exactly as typed
    if (email.isEmpty() || password.isEmpty()) {
        say(text(QStringLiteral("loginMissingFields")), QStringLiteral("error"));
        co_return;
    }
    const ScreenGuard guard(this);
    const QVariantMap result = co_await AuthService::login(email, password);
    if (!guard.stillShown())
        co_return;
    if (result.contains(QStringLiteral("token"))) {
        Q_EMIT signedIn();
        co_return;
    }
    say(result.value(QStringLiteral("message")).toString(), QStringLiteral("error"));
}

QCoro::Task<void> LoginScreenState::resetFlow()
{
    // requestReset() tests this as well; the second test covers callers that await the flow
    // directly.
    if (_resetRunning)
        co_return;
    const QString email = _email.trimmed();
    if (email.isEmpty()) {
        say(text(QStringLiteral("resetNeedEmail")), QStringLiteral("error"));
        co_return;
    }
    // Raised after the address check, so a missing address cannot leave the reset marked as
    // running.
    setResetRunning(true);
    const ScreenGuard guard(this);
    const QVariantMap result = co_await AuthService::resetPassword(email);
    if (!guard.stillShown())
        co_return;
    setResetRunning(false);
    if (result.contains(QStringLiteral("ok"))) {
        say(text(QStringLiteral("resetSent")) + QLatin1Char('\n') + text(QStringLiteral("resetSentHint")),
            QStringLiteral("success"));
        co_return;
    }
    // The service's own message goes to the log, while the user sees a general text.
    tvxlog::error(lcScreens, "loginScreen", QStringLiteral("reset request failed"),
                  result.value(QStringLiteral("message")).toString());
    say(text(QStringLiteral("resetFailed")), QStringLiteral("error"));
}
