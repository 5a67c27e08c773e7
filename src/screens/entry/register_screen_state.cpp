/*
 * Takes a new account from its details to the app. registerFlow checks the fields and sends them;
 * its outcome leads to the confirmation view, to the plans page, or to an error message. On the
 * plans page showPlans preselects the recommended plan, and finishFlow buys the selected one if it
 * costs anything before emitting goToApp. Flags raised around each request keep the buttons from
 * starting it twice, and after each wait an empty answer ends the flow at once.
 */
#include "screens/entry/register_screen_state.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "services/auth_service.h"
#include "services/subscription_service.h"

#include <algorithm>

namespace {

const MessageStyle kError = MessageStyle::error;

} // namespace

RegisterScreenState::RegisterScreenState(QObject *parent)
    : ScreenState(parent)
    , _checkout([] {
        return CheckoutTexts{text(u"purchasePaid"), text(u"purchasePending"), text(u"purchaseFailed"),
                             text(u"purchaseCancelled"), text(u"checkoutStopped")};
    })
{
    // finishing has no flag of its own: it reads the checkout's busy state, so the checkout's
    // signal is passed on as its change.
    connect(&_checkout, &CheckoutFlow::busyChanged, this, &RegisterScreenState::finishingChanged);
}

// ---- fields ------------------------------------------------------------------------------

void RegisterScreenState::setName(const QString &name)
{
    if (name != _name) {
        _name = name;
        Q_EMIT nameChanged();
    }
}

void RegisterScreenState::setEmail(const QString &email)
{
    if (email != _email) {
        _email = email;
        Q_EMIT emailChanged();
    }
}

void RegisterScreenState::setPassword(const QString &password)
{
    if (password != _password) {
        _password = password;
        Q_EMIT passwordChanged();
    }
}

void RegisterScreenState::setStep(int step)
{
    if (step != _step) {
        _step = step;
        Q_EMIT stepChanged();
    }
}

// Shared setter for the registering, resending and plansLoading flags. The flag is written before
// its signal is emitted, so handlers read the new value, and an unchanged value emits nothing.
void RegisterScreenState::setFlag(bool &flag, bool value, void (RegisterScreenState::*changed)())
{
    if (flag != value) {
        flag = value;
        Q_EMIT(this->*changed)();
    }
}

void RegisterScreenState::setSelection(bool has, const QString &id)
{
    if (has == _hasSelection && id == _selectedPlanId)
        return;
    _hasSelection = has;
    // Without a selection the id is kept empty, so no stale id can be read next to hasSelection
    // being false.
    _selectedPlanId = has ? id : QString();
    Q_EMIT selectionChanged();
}

// ---- actions -----------------------------------------------------------------------------

void RegisterScreenState::submitDetails()
{
    // The guard against a second registration stands here: registerFlow does not test the flag
    // itself.
    if (!_registering)
        fireAndForget(registerFlow(), "registerScreen");
}

void RegisterScreenState::back()
{
    // From the plans page this returns to the details; from step 0 it leaves the screen.
    if (_step == 1)
        setStep(0);
    else
        Q_EMIT closeRequested();
}

void RegisterScreenState::fetchPlans()
{
    fireAndForget(fetchPlansFlow(), "registerScreen");
}

void RegisterScreenState::selectPlan(const QString &id)
{
    setSelection(true, id);
}

void RegisterScreenState::finish()
{
    if (!finishing())
        fireAndForget(finishFlow(), "registerScreen");
}

void RegisterScreenState::skip()
{
    if (!finishing())
        Q_EMIT goToApp();
}

void RegisterScreenState::resend()
{
    if (!_resending)
        fireAndForget(resendFlow(), "registerScreen");
}

void RegisterScreenState::goToSignIn()
{
    Q_EMIT closeRequested();
}

// ---- flows -------------------------------------------------------------------------------

QCoro::Task<void> RegisterScreenState::registerFlow()
{
    const QString name = _name.trimmed();
    const QString email = _email.trimmed();
    const QString password = _password; // sent exactly as typed
    // Name and e-mail are tested after trimming, so "  " counts as missing; a password of spaces
    // does not, and goes on to the length check.
    if (name.isEmpty() || email.isEmpty() || password.isEmpty()) {
        say(text(u"registerMissingFields"), kError);
        co_return;
    }
    // The same minimum as the console's password change, said before anything is sent.
    if (password.size() < AuthService::minimumPasswordLength) {
        say(AuthFailure{AuthFailureKind::weakPassword, {}}.text(), kError);
        co_return;
    }
    setFlag(_registering, true, &RegisterScreenState::registeringChanged);
    const auto answer = co_await alive(this, AuthService::registerAccount(email, name, password));
    if (!answer)
        co_return;
    const RegisterResult &result = *answer;
    setFlag(_registering, false, &RegisterScreenState::registeringChanged);

    switch (result.outcome) {
    case RegisterResult::Outcome::needsConfirmation:
        // The address named by the service wins over the typed one, and resendFlow sends to it
        // later. It is set before the signal because confirmation and confirmationAddress share
        // confirmationChanged.
        _confirmationAddress = result.confirmationAddress.isEmpty() ? email : result.confirmationAddress;
        _confirmation = true;
        Q_EMIT confirmationChanged();
        break;
    case RegisterResult::Outcome::signedIn:
        // The read is started before the page changes: the coroutine runs up to its first wait at
        // once, so step 1 appears with plansLoading already true, also when the page is reached a
        // second time.
        fetchPlans();
        setStep(1);
        break;
    case RegisterResult::Outcome::failed:
        say(result.failure ? result.failure->text() : text(u"authRegistrationFailed"), kError);
        break;
    }
}

QCoro::Task<void> RegisterScreenState::fetchPlansFlow()
{
    setFlag(_plansLoading, true, &RegisterScreenState::plansLoadingChanged);
    const auto result = co_await alive(this, SubscriptionService::getPlans());
    if (!result)
        co_return;
    showPlans(*result);
}

void RegisterScreenState::showPlans(const PlansResult &result)
{
    // A failed read shows the same retry as an empty offer; the reason is in the log.
    _tiles.setPlans(plansFromOffers(result.plans));
    Q_EMIT plansChanged();
    setFlag(_plansLoading, false, &RegisterScreenState::plansLoadingChanged);
    // The check keeps at() off an empty list; the selection then stays as it was. The index comes
    // from the tiles but is used on result.plans, so plansFromOffers has to keep the order and
    // number of the offers.
    if (!result.plans.isEmpty()) {
        const QString id = result.plans.at(_tiles.recommendedIndex()).id;
        // A recommended plan without an id clears the selection, since finishFlow finds its plan
        // by id.
        setSelection(!id.isEmpty(), id);
    }
}

QCoro::Task<void> RegisterScreenState::finishFlow()
{
    if (finishing())
        co_return;
    // With no selection, an id that matches no plan, or a free plan, the checkout is skipped and
    // the flow goes straight to goToApp.
    if (_hasSelection) {
        const QList<Plan> &all = _tiles.plans();
        const auto chosen =
            std::find_if(all.cbegin(), all.cend(), [&](const Plan &p) { return p.id == _selectedPlanId; });
        // Nothing to buy for a free (or broken, negative) price.
        if (chosen != all.cend() && !chosen->isFree()) {
            const auto answer = co_await alive(this, _checkout.run(_selectedPlanId));
            // No outcome from the checkout leaves the user on the plans page, where finish or skip
            // can be used again.
            if (!answer || !*answer)
                co_return;
            const std::optional<CheckoutOutcome> &outcome = *answer;
            // The outcome's paid flag is not tested: a pending, cancelled or failed payment is
            // reported and the user still enters the app, because the account already exists.
            say(outcome->text, outcome->style);
        }
    }
    Q_EMIT goToApp();
}

QCoro::Task<void> RegisterScreenState::resendFlow()
{
    if (_resending)
        co_return;
    setFlag(_resending, true, &RegisterScreenState::resendingChanged);
    // Sends to the address shown in the confirmation view, not to the e-mail field, which may have
    // been edited since.
    const auto answer = co_await alive(this, AuthService::resendConfirmation(_confirmationAddress));
    if (!answer)
        co_return;
    const AuthRequestResult &result = *answer;
    setFlag(_resending, false, &RegisterScreenState::resendingChanged);
    if (result.ok()) {
        say(text(u"confirmEmailResent"), MessageStyle::success);
        co_return;
    }
    tvxlog::error(lcScreens, "registerScreen", QStringLiteral("resend failed"), result.failure->serviceText);
    say(text(u"confirmEmailResendFailed"), kError);
}
