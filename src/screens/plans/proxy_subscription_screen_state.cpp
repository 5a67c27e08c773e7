#include "screens/plans/proxy_subscription_screen_state.h"

#include "core/fire_and_forget.h"
#include "services/subscription_service.h"

#include <QClipboard>
#include <QGuiApplication>

void ProxySubscriptionScreenState::componentComplete()
{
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

void ProxySubscriptionScreenState::show(const std::optional<QVariantMap> &record)
{
    _record = record;
    _loading = false;
    Q_EMIT changed();
}

ProxySubscriptionScreenState::View ProxySubscriptionScreenState::viewFor(const std::optional<QVariantMap> &record)
{
    if (!record)
        return View::Unavailable;
    if (record->value(QStringLiteral("available")) != QVariant(true))
        return record->value(QStringLiteral("reason")).toString() == QLatin1String("expired") ? View::Expired
                                                                                              : View::Disabled;
    return View::Available;
}

QString ProxySubscriptionScreenState::untilDateFor(const QVariantMap &record)
{
    return SubscriptionService::proxyUntilDate(record);
}

QString ProxySubscriptionScreenState::url() const
{
    return _record && viewFor(_record) == View::Available ? _record->value(QStringLiteral("url")).toString()
                                                          : QString();
}

void ProxySubscriptionScreenState::copy()
{
    const QString link = url();
    if (link.isEmpty())
        return;
    // Setting the clipboard completes at once; the screen may be closing, the link still lands.
    QGuiApplication::clipboard()->setText(link, QClipboard::Clipboard);
    say(text(u"proxyCopied"), MessageStyle::success);
}
