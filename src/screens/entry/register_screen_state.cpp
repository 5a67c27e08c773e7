/*
 * Takes a new user from the details form to the app. registerFlow() creates the account and
 * branches on the reply: show the confirmation view, or fetch the plans and go to step 1, or show
 * the error. fetchPlansFlow() fills the tiles and preselects the recommended plan, and
 * finishFlow() runs a checkout for the selection when it costs something, then emits goToApp. The
 * public actions start these flows without waiting, and each flow asks a ScreenGuard after its
 * co_await before using the object again.
 */
#include "screens/entry/register_screen_state.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "backend/row_values.h"
#include "services/auth_service.h"
#include "services/subscription_service.h"

#include <algorithm>

namespace {

const QString kError = QStringLiteral("error");

} // namespace

RegisterScreenState::RegisterScreenState(QObject *parent)
    : ScreenState(parent)
    , _checkout([] {
        return CheckoutTexts{text(QStringLiteral("purchasePaid")), text(QStringLiteral("purchasePending")),
                             text(QStringLiteral("purchaseFailed")), text(QStringLiteral("purchaseFailed"))};
    })
{
    // finishing() has no flag of its own but reads _checkout.busy(), so the checkout's signal is
    // passed on as finishingChanged.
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

// Shared by the running flags: `flag` is the member to write and `changed` the signal belonging to
// it, emitted on a real change.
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
    // Without a selection the stored id is emptied whatever was passed, so no stale id stays
    // behind.
    _selectedPlanId = has ? id : QString();
    Q_EMIT selectionChanged();
}

// ---- actions -----------------------------------------------------------------------------

void RegisterScreenState::submitDetails()
{
    if (!_registering)
        fireAndForget(registerFlow(), "registerScreen");
}

void RegisterScreenState::back()
{
    // The confirmation view leaves _step alone, so going back from it at step 0 closes the screen.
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
    // Leaving is refused while a checkout runs; finishFlow() emits goToApp itself once an outcome
    // is in.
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
    if (name.isEmpty() || email.isEmpty() || password.isEmpty()) {
        say(QStringLiteral("Please fill all fields"), kError);
        co_return;
    }
    // Set after the field check, so incomplete input never locks the form. This flow does not test
    // the flag itself; submitDetails() does.
    setFlag(_registering, true, &RegisterScreenState::registeringChanged);
    const ScreenGuard guard(this);
    const QVariantMap result = co_await AuthService::registerAccount(email, name, password);
    if (!guard.stillShown())
        co_return;
    setFlag(_registering, false, &RegisterScreenState::registeringChanged);

    if (result.value(QStringLiteral("needsEmailConfirmation")).toBool()) {
        const QString sentTo = result.value(QStringLiteral("email")).toString();
        // The address the service reports wins, with the typed one as fallback. resendFlow() later
        // sends to this address, not to the field.
        _confirmationAddress = sentTo.isEmpty() ? email : sentTo;
        _confirmation = true;
        // One signal covers both properties, so both members are set before it.
        Q_EMIT confirmationChanged();
    } else if (result.contains(QStringLiteral("token"))) {
        // Fetching comes first: the coroutine runs up to its first wait at once, so plansLoading
        // is already true when step 1 appears, even on a second visit.
        fetchPlans();
        setStep(1);
    } else {
        say(result.value(QStringLiteral("message")).toString(), kError);
    }
}

QCoro::Task<void> RegisterScreenState::fetchPlansFlow()
{
    setFlag(_plansLoading, true, &RegisterScreenState::plansLoadingChanged);
    const ScreenGuard guard(this);
    const QVariantMap result = co_await SubscriptionService::getPlans();
    if (!guard.stillShown())
        co_return;
    const QVariantList rows = result.value(QStringLiteral("plans")).toList();
    _tiles.setPlans(plansFromRows(rows));
    Q_EMIT plansChanged();
    setFlag(_plansLoading, false, &RegisterScreenState::plansLoadingChanged);
    if (!rows.isEmpty()) {
        // The index comes from the tiles but is used on the raw rows, so the two lists must match
        // position by position, and setPlans() must have run before. An empty list is skipped and
        // leaves the selection as it was.
        const QVariant id = rows.at(_tiles.recommendedIndex()).toMap().value(QStringLiteral("id"));
        // A recommended row without an id clears the selection, and finishFlow() then goes to the
        // app without a checkout.
        setSelection(!RowValues::isAbsent(id), RowValues::text(id));
    }
}

QCoro::Task<void> RegisterScreenState::finishFlow()
{
    if (finishing())
        co_return;
    // No selection, an id that is not in the list, and a free plan all fall through to goToApp at
    // the end.
    if (_hasSelection) {
        const QList<Plan> &all = _tiles.plans();
        const auto chosen =
            std::find_if(all.cbegin(), all.cend(), [&](const Plan &p) { return p.id == _selectedPlanId; });
        // Nothing to buy for a free (or broken, negative) price.
        if (chosen != all.cend() && !chosen->isFree()) {
            const ScreenGuard guard(this);
            // `all` and `chosen` are not used past this point, since another fetch could replace
            // the list during the wait.
            const std::optional<CheckoutOutcome> outcome = co_await _checkout.run(_selectedPlanId);
            // No outcome means staying on the page without a message, so the user can choose again
            // or skip.
            if (!guard.stillShown() || !outcome)
                co_return;
            // outcome->paid is not looked at: whichever outcome comes back, its message is shown
            // and the app opens, because the account already exists.
            say(outcome->text, outcome->style);
        }
    }
    Q_EMIT goToApp();
}

QCoro::Task<void> RegisterScreenState::resendFlow()
{
    // Repeats the test in resend() for callers that await the flow directly.
    if (_resending)
        co_return;
    setFlag(_resending, true, &RegisterScreenState::resendingChanged);
    const ScreenGuard guard(this);
    const QVariantMap result = co_await AuthService::resendConfirmation(_confirmationAddress);
    if (!guard.stillShown())
        co_return;
    setFlag(_resending, false, &RegisterScreenState::resendingChanged);
    if (result.contains(QStringLiteral("ok"))) {
        say(text(QStringLiteral("confirmEmailResent")), QStringLiteral("success"));
        co_return;
    }
    // The reason is logged; the user gets a general text.
    tvxlog::error(lcScreens, "registerScreen", QStringLiteral("resend failed"),
                  result.value(QStringLiteral("message")).toString());
    say(text(QStringLiteral("confirmEmailResendFailed")), kError);
}
