/*
 * Runs a purchase from checkout to the message a screen shows. run() marks the plan as busy,
 * awaits purchase() and turns its result into a CheckoutOutcome through outcomeOf(). purchase()
 * starts the checkout, opens the payment page and then watches the order. They share _stop, a flag
 * behind a shared pointer: cancel() raises it, and comparing pointers tells whether a purchase is
 * still the latest. A non-empty _paymentUrl is what waiting() reports and what reopen() opens.
 */
#include "screens/plans/checkout_flow.h"

#include "core/log.h"
#include "screens/screen_guard.h"

#include <exception>

CheckoutFlow::CheckoutFlow(std::function<CheckoutTexts()> texts, QObject *parent)
    : QObject(parent)
    , _texts(std::move(texts))
{}

void CheckoutFlow::setBusyPlanId(std::optional<QString> id)
{
    if (id == _busyPlanId)
        return;
    _busyPlanId = std::move(id);
    Q_EMIT busyChanged();
}

void CheckoutFlow::setPaymentUrl(const QString &url)
{
    if (url == _paymentUrl)
        return;
    _paymentUrl = url;
    Q_EMIT waitingChanged();
}

void CheckoutFlow::setUnavailable(bool unavailable)
{
    if (unavailable == _unavailable)
        return;
    _unavailable = unavailable;
    Q_EMIT unavailableChanged();
}

CheckoutOutcome CheckoutFlow::outcomeOf(const PurchaseResult &result, const CheckoutTexts &texts)
{
    const MessageStyle error = MessageStyle::error;
    // A failure wins over the status because it carries its own text; the failed status set beside
    // it in purchase() would give only the general one.
    if (result.failure)
        return {false, result.failure->text(), error};
    switch (result.status) {
    case OrderStatus::paid:
        return {true, texts.paid, MessageStyle::success};
    case OrderStatus::pending:
        return {false, texts.pending, MessageStyle::info};
    case OrderStatus::cancelled:
        return {false, texts.cancelled, MessageStyle::info};
    case OrderStatus::stopped:
        return {false, texts.stopped, MessageStyle::info};
    case OrderStatus::failed:
    case OrderStatus::refunded:
    case OrderStatus::unknown:
        break;
    }
    return {false, texts.failed, error};
}

void CheckoutFlow::reopen()
{
    if (!waiting())
        return;
    if (const std::optional<CheckoutFailure> failure = SubscriptionService::openPaymentPage(_paymentUrl))
        tvxlog::error(lcScreens, "CheckoutFlow", QStringLiteral("could not open the payment page again"),
                      failure->detail);
}

void CheckoutFlow::cancel()
{
    if (_stop)
        *_stop = true;
    // Clearing the address ends the waiting display at once, without waiting for the order watch
    // to notice the flag.
    setPaymentUrl({});
}

// The service's purchase, told apart into its steps so that the screen can show the wait.
QCoro::Task<PurchaseResult> CheckoutFlow::purchase(QString planId, OrderWatchStop stop)
{
    const auto started = co_await alive(this, SubscriptionService::startCheckout(planId));
    if (!started)
        co_return PurchaseResult{};
    const CheckoutStart &checkout = *started;
    if (!checkout.ok()) {
        setUnavailable(checkout.failure->kind == CheckoutFailure::Kind::unavailable);
        co_return PurchaseResult{OrderStatus::failed, checkout.failure, {}};
    }
    setUnavailable(false);
    if (const std::optional<CheckoutFailure> notOpened = SubscriptionService::openPaymentPage(checkout.url))
        co_return PurchaseResult{OrderStatus::failed, notOpened, {}};
    // Without an order number there is nothing to watch, so the purchase ends as pending and
    // waiting() never turns true for it.
    if (!checkout.outTradeNo)
        co_return PurchaseResult{OrderStatus::pending, std::nullopt, checkout.url};
    // cancel() may have run while the checkout was starting; going on would show a wait the user
    // has already ended.
    if (*stop)
        co_return PurchaseResult{OrderStatus::stopped, std::nullopt, checkout.url};
    // Only the latest purchase may publish its address, or reopen() would open an older one's
    // page.
    if (_stop == stop)
        setPaymentUrl(checkout.url);
    const auto status = co_await alive(this, SubscriptionService::waitForOrderPaid(*checkout.outTradeNo, stop));
    if (!status)
        co_return PurchaseResult{};
    co_return PurchaseResult{*status, std::nullopt, checkout.url};
}

QCoro::Task<std::optional<CheckoutOutcome>> CheckoutFlow::run(QString planId)
{
    // The wait shown (and stopped by cancel) is the latest purchase's.
    const OrderWatchStop stop = std::make_shared<bool>(false);
    _stop = stop;
    setBusyPlanId(planId);
    std::optional<CheckoutOutcome> outcome;
    try {
        const auto result = co_await alive(this, purchase(planId, stop));
        // The flow is gone here, so no member may be touched, not even to clear the busy mark.
        if (!result)
            co_return std::nullopt;
        outcome = outcomeOf(*result, _texts());
    } catch (const std::exception &e) {
        tvxlog::error(lcScreens, "CheckoutFlow", QStringLiteral("purchase failed"), QString::fromUtf8(e.what()));
        // An exception becomes an ordinary failed outcome, so the cleanup below still runs and the
        // plan does not stay busy.
        outcome = CheckoutOutcome{false, _texts().failed, MessageStyle::error};
    }
    if (_stop == stop) {
        _stop.reset();
        setPaymentUrl({});
    }
    setBusyPlanId(std::nullopt);
    co_return outcome;
}
