/*
 * Brings the app up in order: picks a control-plane endpoint, opens the backend client on it, then
 * sets up notifications and reports ready. Reachability is kept in _reachable, fed both by the
 * outcome of ordinary requests and by a background probe loop. Losing it starts the loop; an
 * answered request or a successful probe ends it, and _probing keeps a second loop from running
 * beside the first.
 */
#include "app/startup.h"

#include "core/build_settings.h"
#include "core/fire_and_forget.h"
#include "core/log.h"
#include "backend/backend_client.h"
#include "services/endpoint_resolver.h"
#include "services/notification_service.h"

#include <QCoroTimer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
std::chrono::milliseconds g_firstPause = 2s;
std::chrono::milliseconds g_longestPause = 60s;
} // namespace

Startup *Startup::instance()
{
    static Startup *s = new Startup();
    return s;
}

Startup *Startup::create(QQmlEngine *, QJSEngine *)
{
    // The engine would otherwise take ownership of the object create returns and delete it, though
    // instance() keeps handing it out.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void Startup::setRetryPausesForTesting(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    g_firstPause = first;
    g_longestPause = longest;
}

QCoro::Task<void> Startup::run()
{
    if (_started)
        co_return;
    // Set before the first wait, so a second call returns at once, even while the first is still
    // resolving.
    _started = true;
    const EndpointChoice choice = co_await EndpointResolver::resolve();
    tvxlog::line(lcApp, "main", QStringLiteral("control plane at ") + choice.toString());
    _url = choice.url;
    Q_EMIT controlPlaneUrlChanged();
    BackendClient *client = co_await BackendClient::initialize(choice.url, BuildSettings::anonKey());
    connect(client, &BackendClient::reachabilityObserved, this, &Startup::_observed);
    if (choice.source == EndpointSource::noneAnswered)
        _setReachable(false);
    try {
        co_await NotificationService::initialize();
    } catch (const std::exception &e) {
        // C++ carries no stack trace with the error; the message is what there is to log.
        tvxlog::error(lcApp, "main", QStringLiteral("notifications unavailable, continuing without them"),
                      QString::fromUtf8(e.what()));
    }
    // Reached without notifications and without a reachable control plane too, so neither holds
    // back the splash.
    _ready = true;
    Q_EMIT readyChanged();
}

void Startup::_observed(bool answered)
{
    // Requests answer again: the service is back, whatever the probes last saw.
    if (answered)
        _setReachable(true);
    else if (_reachable && !_probing)
        _setReachable(false);
}

void Startup::_setReachable(bool reachable)
{
    if (reachable == _reachable)
        return;
    _reachable = reachable;
    tvxlog::line(lcApp, "main",
                 reachable ? QStringLiteral("the control plane answers again")
                           : QStringLiteral("the control plane does not answer; probing in the background"));
    Q_EMIT reachableChanged();
    if (!reachable && !_probing)
        fireAndForget(_probeUntilAnswered(), "main");
}

QCoro::Task<void> Startup::_probeUntilAnswered()
{
    _probing = true;
    std::chrono::milliseconds pause = g_firstPause;
    while (!_reachable) {
        co_await QCoro::sleepFor(pause);
        // With the normal limits the pauses run 2, 4, 8, 16, 32 and then 60 s, since 64 is cut to
        // the longest.
        pause = std::min(pause * 2, g_longestPause);
        if (_reachable)
            break;
        const EndpointChoice choice = co_await EndpointResolver::resolve();
        if (choice.source != EndpointSource::probed)
            continue;
        tvxlog::line(lcApp, "main", QStringLiteral("control plane at ") + choice.toString());
        if (BackendClient *client = BackendClient::instance())
            co_await client->rebase(choice.url);
        if (_url != choice.url) {
            _url = choice.url;
            Q_EMIT controlPlaneUrlChanged();
        }
        // Cleared before the state changes, so a loss noticed from here on can start a new loop.
        _probing = false;
        _setReachable(true);
        co_return;
    }
    _probing = false;
}
