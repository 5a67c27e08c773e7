/*
 * Loads the proxy subscription once and derives what the screen shows from the stored record.
 * start() launches _load(), which hands its answer to show(); the view, link and date are then
 * computed from _record on each read, so a single changed() covers them all.
 */
#include "screens/plans/proxy_subscription_screen_state.h"

#include "core/fire_and_forget.h"

#include <QClipboard>
#include <QGuiApplication>

void ProxySubscriptionScreenState::componentComplete()
{
    // Checked here and not in the constructor because QML has assigned autoStart by this point.
    if (_autoStart)
        start();
}

void ProxySubscriptionScreenState::start()
{
    if (_started)
        return;
    _started = true;
    fireAndForget(_load(), "proxySubscriptionScreen");
}

QCoro::Task<void> ProxySubscriptionScreenState::_load()
{
    const auto record = co_await alive(this, SubscriptionService::getProxySubscription());
    if (!record)
        co_return;
    show(*record);
}

void ProxySubscriptionScreenState::show(const std::optional<ProxySubscription> &record)
{
    // Both fields are set before the signal, since bindings read them again as soon as it fires.
    _record = record;
    _loading = false;
    Q_EMIT changed();
}

ProxySubscriptionScreenState::View ProxySubscriptionScreenState::viewFor(const std::optional<ProxySubscription> &record)
{
    if (!record)
        return View::Unavailable;
    switch (record->state) {
    case ProxySubscription::State::available:
        return View::Available;
    case ProxySubscription::State::expired:
        return View::Expired;
    case ProxySubscription::State::disabled:
        break;
    }
    return View::Disabled;
}

QString ProxySubscriptionScreenState::url() const
{
    return _record && _record->state == ProxySubscription::State::available ? _record->url : QString();
}

void ProxySubscriptionScreenState::copy()
{
    // Going through url() means an expired or disabled record has nothing to copy, and no message
    // appears.
    const QString link = url();
    if (link.isEmpty())
        return;
    // Setting the clipboard completes at once; the screen may be closing, the link still lands.
    QGuiApplication::clipboard()->setText(link, QClipboard::Clipboard);
    say(text(u"proxyCopied"), MessageStyle::success);
}
