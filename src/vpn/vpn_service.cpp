/*
 * Takes one VPN connection from the user's request to a running tunnel and brings it back after a
 * drop. connect() stores the target and runs _openTunnel, which fetches or reuses a profile and
 * hands it to the engine. The engine's reports, and failures that come before it, go through
 * _handleStage, where the retry policy is asked what comes next; network, sleep and wake signals
 * feed the same planning. initialize() must have finished before connect(). initialize() and
 * _openTunnel hold a QPointer to the service and check it after waiting, as the service may be
 * gone by then.
 */
#include "vpn/vpn_service.h"

#include "core/wait_within.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "core/backend_errors.h"
#include "l10n/app_localizations.h"
#include "services/config_service.h"
#include "vpn/vpn_engine_dispatch.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace {

constexpr const char *kWho = "VpnService";
// Bounds only the callers that join an initialization already running; the first caller waits for
// the engine without this limit.
constexpr auto kSharedInitLimit = 5min;

// Why the service has no connectivity signal, for its log line.
QString gConnectivityProblem;

QString text(TextKey key)
{
    return AppLocalizations::of().text(key);
}

QString withAttempt(TextKey key, int attempt)
{
    return AppLocalizations::fill(text(key),
                                  {{QStringLiteral("n"), QString::number(attempt)},
                                   {QStringLiteral("max"), QString::number(VpnReconnectPolicy::maxAttempts)}});
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Keeps the engine alive until its stop has run, whatever happens to the service meanwhile.
QCoro::Task<void> disconnectEngine(std::shared_ptr<VpnEngine> engine)
{
    co_await engine->disconnect();
}

QCoro::Task<void> stopLeftover(std::shared_ptr<VpnEngine> engine)
{
    co_await engine->stopLeftover();
}

// Clears a flag when a coroutine ends, if its owner still exists.
class FlagGuard {
public:
    FlagGuard(QObject *owner, bool &flag)
        : _owner(owner)
        , _flag(flag)
    {
        _flag = true;
    }
    // The flag is a member of the owner, so once the QPointer is null the reference dangles and
    // must not be written.
    ~FlagGuard()
    {
        if (_owner)
            _flag = false;
    }
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    QPointer<QObject> _owner;
    bool &_flag;
};

} // namespace

VpnService &VpnService::instance()
{
    static VpnService *shared = new VpnService(); // lives for the whole run
    return *shared;
}

// The four function members start with the real sources and are called only later, from
// initialize() and _openTunnel. Replacing one takes effect if it is done before those run.
VpnService::VpnService(QObject *parent)
    : QObject(parent)
    , engineFactory(&createVpnEngine)
    , issueProfile(&ConfigService::issue)
    , platformConnectivity(&VpnService::_platformConnectivity)
    , platformSleep(&VpnService::_platformSleep)
{}

VpnService::~VpnService() = default;

bool VpnService::isConnecting() const
{
    return _stage && isInProgressStage(*_stage);
}

bool VpnService::engineReportsTraffic() const
{
    return _engine ? _engine->reportsTraffic() : true;
}

bool VpnService::isExpired(const IssuedConfig &config)
{
    return isExpired(config, QDateTime::currentDateTimeUtc());
}

// A profile without an expiry does not expire. Otherwise it stops being usable expiryMargin before
// its real end, so that one about to lapse is not handed to the engine. The comparison is strict:
// at exactly that moment it still counts as valid.
bool VpnService::isExpired(const IssuedConfig &config, const QDateTime &nowUtc)
{
    if (!config.expiresAt)
        return false;
    return nowUtc.toUTC() > config.expiresAt->toUTC().addSecs(-std::chrono::seconds(expiryMargin).count());
}

// The first caller does the work; callers that come meanwhile wait on the shared record and get
// the same outcome, down to the same exception. A failed run leaves _initialized false and clears
// _initializing, so a later call starts again with a new engine.
QCoro::Task<void> VpnService::initialize()
{
    if (_initialized)
        co_return;
    if (const std::shared_ptr<VpnServiceInitialization> shared = _initializing) {
        // The result of waitWithin is not needed, as done and error in the record tell a timeout
        // from a failure. The local shared_ptr keeps the record alive during the wait, even after
        // the service lets go of its own.
        if (!shared->done)
            (void)co_await waitWithin(shared.get(), &VpnServiceInitialization::finished, kSharedInitLimit);
        if (shared->error)
            std::rethrow_exception(shared->error);
        if (!shared->done)
            throw std::runtime_error("The VPN engine did not finish starting.");
        co_return;
    }
    const auto shared = std::make_shared<VpnServiceInitialization>();
    _initializing = shared;
    QPointer<VpnService> self(this);
    try {
        co_await _doInitialize();
    } catch (...) {
        shared->error = std::current_exception();
    }
    // The outcome is stored and _initializing cleared before finished is emitted: a waiter that
    // resumes inside the signal must see the result, and a new call it makes must not join a run
    // that is over.
    shared->done = true;
    if (self && _initializing == shared)
        _initializing.reset();
    Q_EMIT shared->finished();
    if (shared->error)
        std::rethrow_exception(shared->error);
}

QCoro::Task<void> VpnService::_doInitialize()
{
    const std::shared_ptr<VpnEngine> engine = engineFactory();
    QPointer<VpnService> self(this);
    // A strong pointer captured in the callback would keep the engine alive for as long as the
    // engine holds that callback.
    const std::weak_ptr<VpnEngine> weak = engine;
    // The engine may report stages while its initialize() still runs, when _engine is not yet this
    // one; _pendingEngine lets the callback accept them.
    _pendingEngine = engine;
    auto onStage = [this, self, weak](VPNStage stage, const QString &message) {
        const std::shared_ptr<VpnEngine> from = weak.lock();
        if (!self || !from || (from != _engine && from != _pendingEngine))
            return; // a replaced engine
        _handleStage(stage, message, stage == VPNStage::error ? from->lastFailure() : VpnEngineFailure::none);
    };
    try {
        co_await engine->initialize(onStage);
    } catch (...) {
        if (self && _pendingEngine == engine)
            _pendingEngine.reset();
        throw;
    }
    if (!self)
        co_return;
    _pendingEngine.reset();
    _engine = engine;
    _watchConnectivity();
    _watchSleep();
    _initialized = true;
}

// A new request from the user gets a new profile and the whole retry budget, so what earlier
// attempts left behind is cleared before the first wait. _resetRetryAttemptByUser comes last
// because it may emit stageChanged, and listeners should then find the new state.
QCoro::Task<void> VpnService::connect(VpnServerModel server)
{
    if (!_initialized)
        throw VpnStateError("VpnService.connect called before initialize(). The VPN engine is not ready, so no "
                            "connection can be attempted.");
    _wantConnected = true;
    _targetServer = server;
    _dropCachedProfile();
    _consecutiveFailures = 0;
    _policy.onConnectRequested();
    _gaveUp = false;
    _cancelReconnectTimer();
    _waitingForNetwork = false;
    _freshCredentialsTried = false;
    _resetRetryAttemptByUser();
    co_await _openTunnel(std::move(server));
}

// Runs one attempt, for the user's connect and the retry timer alike. The server is taken by value
// because _targetServer may be reset during a wait, and the local engine pointer keeps the engine
// alive over the same waits. Failures of the request or the engine do not leave as exceptions:
// they become a stage, which is how the retry logic sees them.
QCoro::Task<void> VpnService::_openTunnel(VpnServerModel server)
{
    const std::shared_ptr<VpnEngine> engine = _engine;
    if (!engine) {
        _handleStage(VPNStage::error, text("vpnEngineMissing"));
        co_return;
    }
    QPointer<VpnService> self(this);
    FlagGuard running(this, _openTunnelRunning);

    IssuedConfig issued;
    // connect() has emptied the cache, so reuse is for retries: they skip the request while the
    // profile is for the same server and has not expired.
    if (_cachedConfig && _cachedServerId == server.id() && !isExpired(*_cachedConfig)) {
        tvxlog::line(lcVpn, kWho, QStringLiteral("reusing the cached profile for ") + server.id());
        issued = *_cachedConfig;
    } else {
        _lastFailure.reset();
        tvxlog::line(lcVpn, kWho, QStringLiteral("requesting a profile for server ") + server.id());
        std::optional<ConfigFailure> refusal;
        QString thrown;
        try {
            issued = co_await issueProfile(server.id());
        } catch (const ConfigFailure &failure) {
            refusal = failure;
        } catch (const std::exception &e) {
            thrown = errorText(e);
        } catch (...) {
            thrown = QStringLiteral("unknown error");
        }
        // The result was put in locals so that this one check comes before a member is touched,
        // whichever way the request ended.
        if (!self)
            co_return;
        if (refusal) {
            _lastFailure = refusal;
            tvxlog::error(lcVpn, kWho, QStringLiteral("profile request refused"),
                          configFailureKindName(refusal->kind()) + QStringLiteral(": ") + refusal->message());
            // Two kinds of refusal are shown as an error; the others go out as prepare with the
            // refusal's message, and _lastFailure keeps the kind for telling them apart.
            const bool isError = refusal->kind() == ConfigFailureKind::serverUnavailable
                || refusal->kind() == ConfigFailureKind::transient;
            _handleStage(isError ? VPNStage::error : VPNStage::prepare, refusal->message());
            co_return;
        }
        if (!thrown.isNull()) {
            tvxlog::error(lcVpn, kWho, QStringLiteral("profile request threw"), thrown);
            _handleStage(VPNStage::error,
                         AppLocalizations::fill(text("vpnCannotPrepare"), {{QStringLiteral("error"), thrown}}));
            co_return;
        }
        // The log gets the configuration's size and whether credentials are present, not their
        // contents. Keep to that when adding fields.
        tvxlog::line(
            lcVpn, kWho,
            QStringLiteral("profile issued — server=") + issued.serverId + QStringLiteral(" protocol=")
                + issued.protocol + QStringLiteral(" configBytes=") + QString::number(issued.config.size())
                + QStringLiteral(" hasUsername=") + yesNo(issued.username.has_value()) + QStringLiteral(" hasPassword=")
                + yesNo(issued.password.has_value()) + QStringLiteral(" certIsRequired=") + yesNo(issued.certRequired)
                + QStringLiteral(" expires=")
                + (issued.expiresAt ? issued.expiresAt->toUTC().toString(Qt::ISODate) : QStringLiteral("none")));
        _cachedConfig = issued;
        _cachedServerId = server.id();
    }

    const auto profile = std::make_shared<OpenVpnProfile>(issued.serverId.isEmpty() ? server.id() : issued.serverId,
                                                          issued.config, issued.username, issued.password);
    // Not awaited, and sent before the engine is asked to connect: it does not show that the
    // tunnel is up, and its outcome does not hold up the attempt.
    fireAndForget(ConfigService::markConnected(), kWho);
    tvxlog::line(lcVpn, kWho, QStringLiteral("handing the profile to the engine"));
    QString rejected;
    QString thrown;
    try {
        co_await engine->connect(profile);
    } catch (const UnsupportedProfileException &e) {
        rejected = e.text();
    } catch (const std::exception &e) {
        thrown = errorText(e);
    } catch (...) {
        thrown = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    if (!rejected.isNull()) {
        tvxlog::error(lcVpn, kWho, QStringLiteral("engine rejected the profile type"), rejected);
        _handleStage(VPNStage::error, rejected);
    } else if (!thrown.isNull()) {
        tvxlog::error(lcVpn, kWho, QStringLiteral("engine.connect threw"), thrown);
        _handleStage(VPNStage::error, thrown);
    } else {
        // Returning without an exception means only that the engine took the profile; whether the
        // tunnel comes up is told by the stage callback.
        tvxlog::line(lcVpn, kWho, QStringLiteral("engine accepted the profile"));
    }
}

// The previous stage is read before it is overwritten, because the reaction depends on what the
// drop came from. stageChanged goes out last, so that listeners find what the reaction settled,
// such as a new attempt number or a cleared message. Notices posted by the reaction therefore come
// before the signal.
void VpnService::_handleStage(VPNStage stage, const QString &message, VpnEngineFailure cause)
{
    const std::optional<VPNStage> previous = _stage;
    _stage = stage;
    _lastMessage = message;
    _lastCause = cause;
    _reactToStage(previous, stage, cause);
    Q_EMIT stageChanged(stage);
}

void VpnService::_reactToStage(std::optional<VPNStage> previous, VPNStage stage, VpnEngineFailure cause)
{
    if (stage == VPNStage::connected) {
        _cancelReconnectTimer();
        _policy.onTunnelUp();
        _gaveUp = false;
        _consecutiveFailures = 0;
        _waitingForNetwork = false;
        _freshCredentialsTried = false;
        _retryAttempt = 0;
        return;
    }
    // An automatic attempt that fails before the engine reports anything (its profile request,
    // say, while the server is down) is a failed attempt too: the policy decides what comes next.
    const bool duringRetry = _retryAttempt > 0 && _wantConnected;
    // A first attempt by the user has _retryAttempt 0, so if it fails with no live stage before
    // it, the failure is shown but not retried. The same failure during automatic attempt 2 passes
    // this test and is planned for.
    if (!isDropStage(stage) || (!duringRetry && (!previous || !isLiveStage(*previous)))) {
        if (!isInProgressStage(stage) && !_reconnectTimer && !_waitingForNetwork)
            _retryAttempt = 0; // at rest with nothing scheduled: the service has stopped trying
        return;
    }
    if (cause == VpnEngineFailure::elevationRefused || cause == VpnEngineFailure::profileRefused) {
        // The user said no to the administrator prompt (asking again on a timer would nag), or
        // the server's profile is unsafe (it will be again).
        tvxlog::line(lcVpn, kWho,
                     cause == VpnEngineFailure::elevationRefused
                         ? QStringLiteral("the administrator prompt was declined — not reconnecting")
                         : QStringLiteral("the profile was refused as unsafe — not reconnecting"));
        _stopRetrying();
        return;
    }
    TextKey retryNotice = "vpnReconnecting";
    if (cause == VpnEngineFailure::credentialsRejected) {
        if (_freshCredentialsTried) {
            // A fresh profile was rejected too: another one would be, so the user reads why.
            tvxlog::line(lcVpn, kWho,
                         QStringLiteral("the server rejected the fresh profile's credentials too — not reconnecting"));
            _stopRetrying();
            return;
        }
        // The server refused these credentials: the next attempt fetches a new profile, and
        // until it is refused too the user hears that rather than the engine's reason.
        tvxlog::line(lcVpn, kWho,
                     QStringLiteral("the server rejected the profile's credentials — fetching a new profile"));
        _dropCachedProfile();
        _freshCredentialsTried = true;
        _lastMessage.clear();
        retryNotice = "vpnFetchingCredentials";
    }
    // Example, with one drop stage per failure: the tunnel drops (1), so attempt 1 reuses the
    // cached profile; it fails (2), the cache is emptied and the count restarts, so attempt 2
    // fetches a new one. Attempt 3 reuses that, and attempt 4 fetches again.
    ++_consecutiveFailures;
    if (_consecutiveFailures >= 2) {
        tvxlog::line(lcVpn, kWho,
                     QStringLiteral("%1 consecutive failures on %2 — discarding the cached profile so the next "
                                    "attempt fetches a new one")
                         .arg(_consecutiveFailures)
                         .arg(_cachedServerId.value_or(QStringLiteral("this node"))));
        _dropCachedProfile();
        _consecutiveFailures = 0;
    }
    if (_checkingAfterWake)
        return; // the wake handler plans the recovery
    _scheduleReconnectAfterDrop(stage, retryNotice);
}

// Ends automatic retrying but leaves the engine and _targetServer alone, unlike disconnect().
// onUserDisconnect is called here to disarm the policy.
void VpnService::_stopRetrying()
{
    _policy.onUserDisconnect();
    _wantConnected = false;
    _cancelReconnectTimer();
    _waitingForNetwork = false;
    _retryAttempt = 0;
}

void VpnService::_resetRetryAttemptByUser()
{
    if (_retryAttempt == 0)
        return;
    _retryAttempt = 0;
    // Listeners read the attempt when a stage comes; the engine's next stage may be far off.
    // An ended attempt's stage is not announced again: it would read as a new failure.
    if (_stage && !isDropStage(*_stage))
        Q_EMIT stageChanged(*_stage);
}

// _lastOnline changes only with a connectivity signal, so without such a source its starting value
// decides. A first drop while online arms attempt 1 for 1 s later; while offline nothing is timed,
// and _handleConnectivity carries on when the network returns.
void VpnService::_scheduleReconnectAfterDrop(VPNStage stage, TextKey retryNotice)
{
    const ReconnectPlan plan = _policy.planAfterDrop(_lastOnline, stage);
    switch (plan.decision) {
    case ReconnectDecision::retry:
        _armReconnectTimer(plan, retryNotice);
        break;
    case ReconnectDecision::giveUp:
        _retryAttempt = 0;
        break;
    case ReconnectDecision::exhausted:
        _retryAttempt = 0;
        _gaveUp = true;
        _notice(AppLocalizations::fill(text("vpnReconnectExhausted"),
                                       {{QStringLiteral("max"), QString::number(VpnReconnectPolicy::maxAttempts)}}));
        if (_engine)
            fireAndForget(stopLeftover(_engine), kWho);
        break;
    case ReconnectDecision::waitForNetwork:
        _waitingForNetwork = true;
        _retryAttempt = plan.attempt;
        _notice(text("vpnNetworkLost"));
        break;
    }
}

// A non-null _reconnectTimer means that an attempt is planned; the stage, connectivity and wake
// handlers rely on this. The notice goes out at planning time, before the delay.
void VpnService::_armReconnectTimer(const ReconnectPlan &plan, TextKey notice)
{
    _cancelReconnectTimer();
    _retryAttempt = plan.attempt;
    _notice(withAttempt(notice, plan.attempt));
    _reconnectTimer = std::make_unique<QTimer>();
    _reconnectTimer->setSingleShot(true);
    _reconnectTimer->setInterval(plan.delay);
    QObject::connect(_reconnectTimer.get(), &QTimer::timeout, this, [this] {
        // The wake path plans an attempt without looking at _lastOnline, so an attempt that cannot
        // work yet is caught here and turned into a wait.
        if (!_lastOnline) {
            _waitForNetworkInstead();
            return;
        }
        // The timer is still emitting timeout, so its deletion is left to the event loop.
        // Ownership is given up before _openTunnel starts, since a failure there may arm the next
        // timer at once.
        _reconnectTimer.release()->deleteLater();
        if (_wantConnected && _targetServer && !_openTunnelRunning)
            fireAndForget(_openTunnel(*_targetServer), kWho);
    });
    _reconnectTimer->start();
}

void VpnService::_cancelReconnectTimer()
{
    _reconnectTimer.reset();
}

void VpnService::_dropCachedProfile()
{
    _cachedConfig.reset();
    _cachedServerId.reset();
}

// Retrying is switched off before the engine is told to stop: the stage it reports while stopping
// may look like a drop of a live tunnel, and the disarmed policy then answers giveUp. Returns
// without waiting for the engine to finish.
void VpnService::disconnect()
{
    _gaveUp = false;
    _wantConnected = false;
    _targetServer.reset();
    _policy.onUserDisconnect();
    _cancelReconnectTimer();
    _policy.onUserDisconnect();
    _waitingForNetwork = false;
    _freshCredentialsTried = false;
    _resetRetryAttemptByUser();
    if (_engine)
        fireAndForget(disconnectEngine(_engine), kWho);
}

// Stops the tunnel and the outside signals but keeps _engine, which signOut() still needs.
// connect() throws from here on until initialize() has run again, which builds a new engine.
QCoro::Task<void> VpnService::dispose()
{
    disconnect();
    _connectivitySub.reset();
    _sleepSub.reset();
    _upBeforeSleep = false;
    _initialized = false;
    co_return;
}

QCoro::Task<void> VpnService::signOut()
{
    co_await dispose();
    // Nothing of the account stays on disk once it has signed out: the engine waits for the
    // stop above to finish before it removes the files.
    if (const std::shared_ptr<VpnEngine> engine = _engine)
        co_await engine->forgetConnectionFiles();
}

void VpnService::_notice(const QString &text)
{
    Q_EMIT noticePosted(text);
}

bool VpnService::_hasUsableTransport(const QList<ConnectionType> &types)
{
    return hasUsableTransport(types);
}

// The problem text is kept as well as logged, so that _watchConnectivity can name the reason when
// it finds no stream.
std::unique_ptr<ConnectivityStream> VpnService::_platformConnectivity()
{
    if (!QCoreApplication::instance())
        return nullptr; // no application around the service
    QString error;
    std::unique_ptr<ConnectivityStream> stream = networkInformationStream(&error);
    if (!stream) {
        tvxlog::line(lcVpn, kWho, QStringLiteral("connectivity unavailable: ") + error);
        gConnectivityProblem = error;
    }
    return stream;
}

std::unique_ptr<SleepWatch> VpnService::_platformSleep()
{
    if (!QCoreApplication::instance())
        return nullptr;
    QString error;
    std::unique_ptr<SleepWatch> watch = systemSleepWatch(&error);
    if (!watch)
        tvxlog::line(lcVpn, kWho, QStringLiteral("no sleep and wake signal: ") + error);
    return watch;
}

// An existing watch is kept, so a second call does not connect the handlers twice. Without a watch
// the service still runs, and drops are then noticed through the engine's stages alone.
void VpnService::_watchSleep()
{
    if (_sleepSub)
        return;
    std::unique_ptr<SleepWatch> watch = platformSleep ? platformSleep() : nullptr;
    if (!watch)
        return;
    QObject::connect(watch.get(), &SleepWatch::sleeping, this, &VpnService::_handleSleep);
    QObject::connect(watch.get(), &SleepWatch::woke, this, &VpnService::_handleWake);
    _sleepSub = std::move(watch);
}

void VpnService::_handleSleep()
{
    _upBeforeSleep = _stage == VPNStage::connected;
    tvxlog::line(lcVpn, kWho,
                 _upBeforeSleep ? QStringLiteral("the machine goes to sleep with the tunnel up")
                                : QStringLiteral("the machine goes to sleep"));
}

void VpnService::_handleWake()
{
    // Taken and cleared in one step, so a second wake signal without a sleep between does nothing.
    const bool wasUp = std::exchange(_upBeforeSleep, false);
    if (!wasUp || !_wantConnected || !_engine)
        return;
    // A tunnel that is still up, or that openvpn is restoring by itself, is left to it.
    _checkingAfterWake = true;
    // The engine may report the drop from inside this call. With the flag set, _reactToStage still
    // counts the failure and may drop the cached profile but schedules nothing, so one drop does
    // not spend two attempts.
    const bool alive = _engine->recheckTunnel();
    _checkingAfterWake = false;
    if (alive) {
        tvxlog::line(lcVpn, kWho, QStringLiteral("the machine woke; the tunnel is up or on its way back"));
        return;
    }
    tvxlog::line(lcVpn, kWho, QStringLiteral("the machine woke; the tunnel has gone — reconnecting"));
    // Asked again because the recheck may have ended retrying, for instance on a refused profile.
    // An attempt already under way is left to finish.
    if (!_wantConnected || _openTunnelRunning)
        return;
    if (_reconnectTimer) {
        // The drop was noticed first and its attempt is planned: it runs now, as the same attempt.
        _reconnectTimer->start(0);
        return;
    }
    // A wait for the network is given up here, since the wake handler plans an attempt itself; the
    // wait had spent nothing. The plan for a restored network is used because it has no delay.
    _waitingForNetwork = false;
    _resumeByPlan(_policy.planAfterNetworkRestored());
}

void VpnService::_watchConnectivity()
{
    if (_connectivitySub)
        return;
    if (!QCoreApplication::instance())
        gConnectivityProblem = QStringLiteral("no application around the service");
    std::unique_ptr<ConnectivityStream> stream = platformConnectivity ? platformConnectivity() : nullptr;
    if (!stream) {
        tvxlog::line(
            lcVpn, kWho,
            QStringLiteral("no connectivity signal, running without network triggers: ")
                + (gConnectivityProblem.isEmpty() ? QStringLiteral("no connectivity source") : gConnectivityProblem));
        return;
    }
    QObject::connect(stream.get(), &ConnectivityStream::changed, this, &VpnService::_handleConnectivity);
    QObject::connect(stream.get(), &ConnectivityStream::failed, this, [](const QString &error) {
        tvxlog::line(lcVpn, kWho, QStringLiteral("connectivity stream error: ") + error);
    });
    _connectivitySub = std::move(stream);
}

// Example: attempt 2 is planned when the network goes. The policy's count falls from 2 to 1 while
// _retryAttempt stays 2 for the listeners; when the network returns, planAfterNetworkRestored
// counts to 2 again and the attempt runs without delay.
void VpnService::_waitForNetworkInstead()
{
    // A retry now would fail for want of a network and use up the budget: it waits instead.
    _cancelReconnectTimer();
    _policy.onRetryWithdrawn();
    _waitingForNetwork = true;
    _retryAttempt = _policy.attempt() + 1;
    _notice(text("vpnNetworkLost"));
}

// Going offline with the tunnel up only records the fact: no retry is planned until the engine
// reports a drop, which then waits for the network.
void VpnService::_handleConnectivity(bool online)
{
    const bool becameOnline = online && !_lastOnline;
    _lastOnline = online;
    if (!online && _wantConnected && _reconnectTimer) {
        _waitForNetworkInstead();
        return;
    }
    if (!online || !_wantConnected)
        return;
    // No timer, no wait and no attempt spent means there is no outage to recover from, so coming
    // online must not start a connection.
    if (!_reconnectTimer && !_waitingForNetwork && _policy.attempt() == 0)
        return;
    // A repeated online signal leaves a planned attempt to its delay; only a real change from
    // offline to online brings it forward.
    if (_stage == VPNStage::connected || (!becameOnline && _reconnectTimer))
        return;
    _waitingForNetwork = false;
    _resumeByPlan(_policy.planAfterNetworkRestored());
}

// Shared by the network and wake paths, whose retries have zero delay. They still go through the
// timer, so _openTunnel starts from the event loop and not inside the signal's handler, and the
// checks made when the timer fires apply to them too.
void VpnService::_resumeByPlan(const ReconnectPlan &plan)
{
    switch (plan.decision) {
    case ReconnectDecision::retry:
        _notice(text("vpnNetworkRestored"));
        _armReconnectTimer(plan);
        break;
    case ReconnectDecision::exhausted:
        _retryAttempt = 0;
        _gaveUp = true;
        _notice(text("vpnGaveUpReconnecting"));
        if (_engine)
            fireAndForget(stopLeftover(_engine), kWho);
        break;
    case ReconnectDecision::giveUp:
    case ReconnectDecision::waitForNetwork:
        _retryAttempt = 0;
        break;
    }
}
