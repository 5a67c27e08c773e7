#include "screens/entry/register_screen_state.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "backend/row_values.h"
#include "services/auth_service.h"
#include "screens/plans/plan_values.h"
#include "services/subscription_service.h"

namespace {

const QString kError = QStringLiteral("error");

double priceOf(const QVariantMap &plan)
{
    return PlanValues::price(plan.value(QStringLiteral("price")));
}

} // namespace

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
    if (!_finishing)
        fireAndForget(finishFlow(), "registerScreen");
}

void RegisterScreenState::skip()
{
    if (!_finishing)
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
    setFlag(_registering, true, &RegisterScreenState::registeringChanged);
    const ScreenGuard guard(this);
    const QVariantMap result = co_await AuthService::registerAccount(email, name, password);
    if (!guard.stillShown())
        co_return;
    setFlag(_registering, false, &RegisterScreenState::registeringChanged);

    if (result.value(QStringLiteral("needsEmailConfirmation")).toBool()) {
        const QString sentTo = result.value(QStringLiteral("email")).toString();
        _confirmationAddress = sentTo.isEmpty() ? email : sentTo;
        _confirmation = true;
        Q_EMIT confirmationChanged();
    } else if (result.contains(QStringLiteral("token"))) {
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
    _plans = result.value(QStringLiteral("plans")).toList();
    _tiles.clear();
    for (const QVariant &plan : std::as_const(_plans))
        _tiles.append(tileValues(plan.toMap()));
    Q_EMIT plansChanged();
    setFlag(_plansLoading, false, &RegisterScreenState::plansLoadingChanged);
    if (!_plans.isEmpty()) {
        const QVariant id = _plans.at(recommendedIndexOf(_plans)).toMap().value(QStringLiteral("id"));
        setSelection(!RowValues::isAbsent(id), RowValues::text(id));
    }
}

QCoro::Task<void> RegisterScreenState::finishFlow()
{
    if (_finishing)
        co_return;
    if (_hasSelection) {
        QVariantMap chosen;
        for (const QVariant &plan : std::as_const(_plans)) {
            if (RowValues::text(plan.toMap().value(QStringLiteral("id"))) == _selectedPlanId) {
                chosen = plan.toMap();
                break;
            }
        }
        if (priceOf(chosen) > 0) { // nothing to buy for a free (or broken, negative) price
            setFlag(_finishing, true, &RegisterScreenState::finishingChanged);
            const ScreenGuard guard(this);
            const QVariantMap result = co_await SubscriptionService::purchasePlan(_selectedPlanId);
            if (!guard.stillShown())
                co_return;
            setFlag(_finishing, false, &RegisterScreenState::finishingChanged);
            const QString status = result.value(QStringLiteral("status")).toString();
            if (status == QLatin1String("paid")) {
                say(text(QStringLiteral("purchasePaid")), QStringLiteral("success"));
            } else if (status == QLatin1String("pending")) {
                say(text(QStringLiteral("purchasePending")), QStringLiteral("info"));
            } else {
                const QString why = result.value(QStringLiteral("message")).toString();
                say(why.isEmpty() ? text(QStringLiteral("purchaseFailed")) : why, kError);
            }
        }
    }
    Q_EMIT goToApp();
}

QCoro::Task<void> RegisterScreenState::resendFlow()
{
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
    tvxlog::error("registerScreen", QStringLiteral("resend failed"),
                  result.value(QStringLiteral("message")).toString());
    say(text(QStringLiteral("confirmEmailResendFailed")), kError);
}

// ---- plan tiles --------------------------------------------------------------------------

QString RegisterScreenState::planSymbol(const QString &name)
{
    return PlanValues::symbol(name);
}

QVariantMap RegisterScreenState::tileValues(const QVariantMap &plan)
{
    const QVariant rawName = plan.value(QStringLiteral("name"));
    const QString name = RowValues::isAbsent(rawName) ? QStringLiteral("Plan") : RowValues::text(rawName);
    const double price = priceOf(plan);
    const int days = PlanValues::count(plan.value(QStringLiteral("duration_days"))).value_or(30);
    const int devices = PlanValues::count(plan.value(QStringLiteral("max_devices"))).value_or(1);

    QString period;
    if (days >= 365)
        period = QStringLiteral("/year");
    else if (days >= 28)
        period = QStringLiteral("/month");
    else
        period = QStringLiteral(" for ") + QString::number(days) + QStringLiteral(" days");

    return {
        {QStringLiteral("id"), RowValues::text(plan.value(QStringLiteral("id")))},
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), RowValues::text(plan.value(QStringLiteral("description")))},
        {QStringLiteral("symbol"), planSymbol(name)},
        {QStringLiteral("price"), price},
        {QStringLiteral("isFree"), price <= 0},
        {QStringLiteral("priceText"),
         price <= 0 ? QStringLiteral("Free") : QStringLiteral("¥") + QString::number(price, 'f', 2)},
        {QStringLiteral("periodLabel"), period},
        {QStringLiteral("showPeriod"), price > 0},
        {QStringLiteral("days"), days},
        {QStringLiteral("devices"), devices},
        {QStringLiteral("deviceChip"),
         QString::number(devices) + QStringLiteral(" device") + (devices >= 2 ? QStringLiteral("s") : QString())},
        {QStringLiteral("periodChip"), QString::number(days) + QStringLiteral("-day plan")},
    };
}

int RegisterScreenState::recommendedIndexOf(const QVariantList &plans)
{
    int best = -1;
    double bestPerDay = 0;
    for (int i = 0; i < plans.size(); ++i) {
        const QVariantMap plan = plans.at(i).toMap();
        const double price = priceOf(plan);
        const int days = PlanValues::count(plan.value(QStringLiteral("duration_days"))).value_or(0);
        if (!(price > 0 && days > 0))
            continue;
        const double perDay = price / days;
        if (best < 0 || perDay < bestPerDay) {
            best = i;
            bestPerDay = perDay;
        }
    }
    return best < 0 ? 0 : best;
}
