/*
 * Holds the sign-in fields and runs three requests to AuthService: sign in, reset the password,
 * and resend a confirmation e-mail. The invokable methods start the matching coroutine without
 * waiting, and its outcome comes back as a message, a signal or a changed property. The requests
 * are linked by the unconfirmed address: a refused sign-in sets it, resending needs it, and
 * editing the e-mail or signing in clears it. After each wait an empty answer ends the flow before
 * any member is touched.
 */
#include "screens/entry/login_screen_state.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "services/auth_service.h"

void LoginScreenState::setEmail(const QString &email)
{
    if (email == _email)
        return;
    _email = email;
    Q_EMIT emailChanged();
    // The offer to resend belongs to the address that was refused.
    if (_email.trimmed() != _unconfirmedAddress)
        setUnconfirmedAddress({});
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
    // The fields are copied before the wait, so edits made while the request runs change neither
    // what was sent nor the address offered for a resend below.
    const QString email = _email.trimmed();
    const QString password = _password; // sent exactly as typed
    if (email.isEmpty() || password.isEmpty()) {
        say(text(u"loginMissingFields"), MessageStyle::error);
        co_return;
    }
    const auto answer = co_await alive(this, AuthService::login(email, password));
    if (!answer)
        co_return;
    const SignInResult &result = *answer;
    if (result.ok()) {
        // The offer is withdrawn before signedIn, so it is already gone when the next screen goes
        // on top.
        setUnconfirmedAddress({});
        Q_EMIT signedIn();
        co_return;
    }
    // An address waiting for its confirmation gets the way to send the e-mail again.
    setUnconfirmedAddress(result.failure->kind == AuthFailureKind::emailNotConfirmed ? email : QString());
    say(result.failure->text(), MessageStyle::error);
}

void LoginScreenState::setUnconfirmedAddress(const QString &address)
{
    if (address == _unconfirmedAddress)
        return;
    _unconfirmedAddress = address;
    Q_EMIT unconfirmedAddressChanged();
}

void LoginScreenState::resendConfirmation()
{
    if (_resending || _unconfirmedAddress.isEmpty())
        return;
    fireAndForget(resendFlow(), "loginScreen");
}

QCoro::Task<void> LoginScreenState::resendFlow()
{
    // The same test as in resendConfirmation, repeated because this flow is public and can be
    // started directly.
    if (_resending || _unconfirmedAddress.isEmpty())
        co_return;
    setResending(true);
    const auto answer = co_await alive(this, AuthService::resendConfirmation(_unconfirmedAddress));
    if (!answer)
        co_return;
    const AuthRequestResult &result = *answer;
    // Lowered before the result is looked at, so success and failure both allow another resend.
    setResending(false);
    if (result.ok()) {
        say(text(u"confirmEmailResent"), MessageStyle::success);
        co_return;
    }
    tvxlog::error(lcScreens, "loginScreen", QStringLiteral("resend failed"), result.failure->serviceText);
    // A rate limit keeps its own text, which tells the user something more precise than the
    // general failure message; the service's wording goes to the log.
    say(result.failure->kind == AuthFailureKind::rateLimited ? result.failure->text()
                                                             : text(u"confirmEmailResendFailed"),
        MessageStyle::error);
}

void LoginScreenState::setResending(bool resending)
{
    if (resending == _resending)
        return;
    _resending = resending;
    Q_EMIT resendingChanged();
}

QCoro::Task<void> LoginScreenState::resetFlow()
{
    if (_resetRunning)
        co_return;
    const QString email = _email.trimmed();
    if (email.isEmpty()) {
        say(text(u"resetNeedEmail"), MessageStyle::error);
        co_return;
    }
    // Raised after the empty-address check, so that early return cannot leave the reset link
    // blocked.
    setResetRunning(true);
    const auto answer = co_await alive(this, AuthService::resetPassword(email));
    if (!answer)
        co_return;
    const AuthRequestResult &result = *answer;
    setResetRunning(false);
    if (result.ok()) {
        say(text(u"resetSent") + QLatin1Char('\n') + text(u"resetSentHint"), MessageStyle::success);
        co_return;
    }
    tvxlog::error(lcScreens, "loginScreen", QStringLiteral("reset request failed"), result.failure->serviceText);
    // Unlike the resend, a failed reset says the same text for each kind of failure; the details
    // are in the log line above.
    say(text(u"resetFailed"), MessageStyle::error);
}
