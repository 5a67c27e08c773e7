/*
 * Reads the user's name and e-mail once at construction, with an empty text where there is none,
 * and runs the sign-out, which ends in signedOut.
 */
#include "screens/entry/signed_in_state.h"

#include "core/fire_and_forget.h"
#include "services/auth_service.h"

SignedInState::SignedInState(QObject *parent)
    : ScreenState(parent)
    , _name(AuthService::currentUserName().value_or(QString()))
    , _email(AuthService::currentUserEmail().value_or(QString()))
{}

void SignedInState::signOut()
{
    if (!_signingOut)
        fireAndForget(signOutFlow(), "SignedInPlaceholder");
}

QCoro::Task<void> SignedInState::signOutFlow()
{
    _signingOut = true;
    Q_EMIT signingOutChanged();
    const ScreenGuard guard(this);
    co_await AuthService::logout();
    if (!guard.stillShown())
        co_return;
    // Cleared before signedOut, so its handlers find the sign-out finished.
    _signingOut = false;
    Q_EMIT signingOutChanged();
    Q_EMIT signedOut();
}
