#include "screens/connect/connect_screen_state.h"

#include "desktop/desktop_presence.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "l10n/my_app_state.h"
#include "app/startup.h"
#include "l10n/app_localizations.h"
#include "services/auth_service.h"
#include "services/notification_service.h"
#include "vpn/vpn_service.h"

#include <exception>

namespace {

// Neither system this client runs on asks before posting our notices (the Linux notification
// server and the macOS script path post without a grant), so the answer is "granted".
ConnectScreenState::PermissionFacility &permissionFacility()
{
    static ConnectScreenState::PermissionFacility facility{
        []() -> QCoro::Task<bool> { co_return true; },
        []() -> QCoro::Task<bool> { co_return true; },
    };
    return facility;
}

// Holds the probe that the constructor and _onReachabilityChanged both ask, so that a test can
// replace it in one place.
std::function<bool()> &reachability()
{
    static std::function<bool()> reachable = [] { return Startup::instance()->reachable(); };
    return reachable;
}

// Pads but never cuts: 7 gives "07" and 120 stays "120", so the hours may grow past 99.
QString pad2(qint64 n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// Asks only when not granted yet; the question stands even if the screen goes meanwhile.
QCoro::Task<void> askForNotices(ConnectScreenState::PermissionFacility facility)
{
    const bool granted = co_await facility.isGranted();
    if (!granted)
        (void)co_await facility.request();
}

// Both halves of signing out run to their end even when the screen goes away meanwhile.
QCoro::Task<void> endSession()
{
    co_await AuthService::logout();
    co_await VpnService::instance().signOut();
}

} // namespace

ConnectScreenState::ConnectScreenState(QObject *parent)
    : ScreenState(parent)
    , _plan(this)
    , _selection(
          &_plan, [this] { return !_isConnected && !_isBusy; }, this)
    , _update(this)
{
    connect(&_plan, &PlanStatus::loaded, &_selection, [this] { _selection.renew(true); });
    connect(&_update, &UpdateOffer::message, this, &ScreenState::message);
    _durationTimer.setInterval(1000);
    connect(&_durationTimer, &QTimer::timeout, this, &ConnectScreenState::_tick);
    // Texts made here follow a language switch at once.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, [this] { Q_EMIT connectionChanged(); });
    _serviceReachable = reachability()();
    _plan.setServiceReachable(_serviceReachable);
    _selection.setServiceReachable(_serviceReachable);
    connect(Startup::instance(), &Startup::reachableChanged, this, &ConnectScreenState::_onReachabilityChanged);
    // The tray's connect entry and tooltip: only the screen that drives the service answers.
    DesktopPresence *desktop = DesktopPresence::instance();
    connect(desktop, &DesktopPresence::connectionToggleRequested, this, [this] {
        if (follower() == this)
            toggleConnection();
    });
    connect(&_selection, &ServerSelection::selectionChanged, desktop,
            [this, desktop] { desktop->setServerName(_selection.selectedCountry()); });
}

ConnectScreenState::~ConnectScreenState()
{
    // The service and a running tunnel outlive the screen; only our connections go.
    _unfollow();
}

void ConnectScreenState::componentComplete()
{
    if (_autoStart)
        start();
}

// Takes effect once; later calls return at once. None of the five tasks is awaited here, so none
// may count on another having finished. _started also tells _onReachabilityChanged that there is
// something to reload.
void ConnectScreenState::start()
{
    if (_started)
        return;
    _started = true;
    fireAndForget(_initVpnService(), "ConnectScreen");
    fireAndForget(_requestNotificationPermission(), "ConnectScreen");
    fireAndForget(_plan._load(), "ConnectScreen");
    fireAndForget(_selection._load(), "ConnectScreen");
    fireAndForget(_update._check(), "ConnectScreen");
}

// --- VPN service -------------------------------------------------------------------------------

QCoro::Task<void> ConnectScreenState::_initVpnService()
{
    VpnService &vpn = VpnService::instance();
    tvxlog::line(lcScreens, "ConnectScreen", QStringLiteral("initialising VPN service"));
    std::optional<QString> failure;
    try {
        const auto ready = co_await alive(this, vpn.initialize());
        if (!ready)
            co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        _engineError = failure;
        Q_EMIT engineErrorChanged();
        // C++ carries no stack trace with the error; the text is what there is.
        qDebug().noquote() << QStringLiteral("VpnService init failed: ") + *failure;
    } else {
        tvxlog::line(lcScreens, "ConnectScreen", QStringLiteral("VPN service ready"));
    }
    _follow();
    // Stages reported during initialisation (a tunnel left up by an earlier run) arrived
    // before the slots were ours; take the service's state as it is now.
    _isConnected = vpn.stage() == VPNStage::connected;
    _isBusy = vpn.isConnecting();
    _readRetryState(); // a retry of an earlier screen may be under way
    if (_isConnected && !_durationTimer.isActive()) {
        // A tunnel left up by an earlier run is shown as it is: its server and its time.
        const std::shared_ptr<VpnEngine> engine = vpn.engine();
        const std::optional<RunningTunnel> tunnel = engine ? engine->runningTunnel() : std::nullopt;
        if (tunnel) {
            tvxlog::line(lcScreens, "ConnectScreen", QStringLiteral("following the running tunnel ") + tunnel->name);
            _selection.followTunnel(tunnel->name);
        }
        _startTimer(tunnel ? tunnel->upSince : std::nullopt);
        _resuming = true;
    }
    Q_EMIT connectionChanged();
}

namespace {
// The screen whose slots are wired to the service, or null. It does not own the screen, and it
// turns null by itself when the screen is destroyed.
QPointer<ConnectScreenState> g_follower;
}

ConnectScreenState *ConnectScreenState::follower()
{
    return g_follower.data();
}

// Takes the service over from the screen that had it. Dropping our own connections first keeps a
// repeated call from wiring each signal twice, which would handle each stage and show each notice
// twice.
void ConnectScreenState::_follow()
{
    if (g_follower && g_follower != this)
        g_follower->_unfollow();
    _unfollow();
    VpnService &vpn = VpnService::instance();
    _following << connect(&vpn, &VpnService::noticePosted, this, &ConnectScreenState::_handleNotice)
               << connect(&vpn, &VpnService::stageChanged, this, &ConnectScreenState::_handleStage);
    g_follower = this;
}

void ConnectScreenState::_unfollow()
{
    for (const QMetaObject::Connection &c : std::as_const(_following))
        disconnect(c);
    _following.clear();
    // Only our own entry is cleared: a screen that was replaced and is destroyed later must not
    // unseat its successor.
    if (g_follower == this)
        g_follower = nullptr;
}

void ConnectScreenState::_handleNotice(const QString &text)
{
    // A retry is announced before it is armed: read the service now and once more when it
    // has finished arming.
    _readRetryState();
    const VpnService &vpn = VpnService::instance();
    if (vpn.gaveUp() && !_restingFailure) {
        // Given up when the network came back: the last attempt's reason is the resting one.
        const std::optional<ConfigFailure> failure = vpn.lastFailure();
        _restingFailure =
            RestingFailure{failure ? std::optional(failure->kind()) : std::nullopt, vpn.lastCause(), vpn.lastMessage()};
    }
    Q_EMIT connectionChanged();
    _sayOfConnection(text, MessageStyle::info);
    const QPointer<ConnectScreenState> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->_readRetryState();
        Q_EMIT self->connectionChanged();
    });
}

// Raises the retry state but does not fully lower it: an attempt number of 0 leaves the old one
// standing, and _isBusy is set here but not cleared. With _retryAttempt at 2, a reading of 0
// between attempts still shows attempt 2. Resetting is left to _handleStage and _toggleConnection.
// The network flag, by contrast, is copied both ways.
void ConnectScreenState::_readRetryState()
{
    const VpnService &vpn = VpnService::instance();
    if (const int attempt = vpn.retryAttempt(); attempt > 0)
        _retryAttempt = attempt;
    _waitingForNetwork = vpn.waitingForNetwork();
    if ((_retryAttempt > 0 || _waitingForNetwork) && vpn.stage() != VPNStage::connected)
        _isBusy = true;
}

void ConnectScreenState::_handleStage(VPNStage stage)
{
    const AppLocalizations strings = AppLocalizations::of();
    VpnService &vpn = VpnService::instance();
    _isConnected = vpn.stage() == VPNStage::connected;
    _readRetryState();
    const bool ended = isDropStage(stage) || stage == VPNStage::denied || stage == VPNStage::prepare;
    // openvpn brought the tunnel back by itself: the same connection goes on.
    const bool restored = stage == VPNStage::connected && _resuming && _connectedSince.isValid();
    // After an attempt has ended, only a scheduled retry or a wait for the network goes on.
    const bool stillTrying = vpn.reconnectPending() || vpn.waitingForNetwork();
    if (stage == VPNStage::connected || (ended && !stillTrying)) {
        _retryAttempt = 0; // connected, or the service has stopped trying
        _waitingForNetwork = false;
    }
    if (stage == VPNStage::connected)
        _resuming = true;
    else if (ended)
        _resuming = false;
    if (stage != VPNStage::connected && stage != VPNStage::disconnecting)
        _stopping = false;
    const bool trying = _retryAttempt > 0 || _waitingForNetwork;
    _isBusy = vpn.isConnecting() || (trying && !_isConnected);
    if (stage == VPNStage::prepare && !trying)
        _isBusy = false;

    if (stage == VPNStage::disconnected || stage == VPNStage::denied || stage == VPNStage::error) {
        _connectedSeconds = 0;
        _connectedSince = {};
        _downloadSpeed = QStringLiteral("0.0");
        _uploadSpeed = QStringLiteral("0.0");
        _durationText = QStringLiteral("00:00:00");
        Q_EMIT durationChanged();
        if (stage == VPNStage::disconnected) {
            const QString place =
                _selection.hasSelected() ? _selection.selectedCountry() : strings.text(u"notifTheServer");
            _notify(QStringLiteral("notifVpnDisconnected"),
                    place.isEmpty() ? strings.text(u"notifDisconnectedBodyNoCountry")
                                    : AppLocalizations::fillFirst(strings.text(u"notifDisconnectedBody"),
                                                                  QStringLiteral("country"), place));
        }
    }
    if (stage == VPNStage::connected && restored) {
        _durationTimer.start();
    } else if (stage == VPNStage::connected) {
        _startTimer();
        _notify(QStringLiteral("notifVpnConnected"),
                AppLocalizations::fillFirst(strings.text(u"notifConnectedBody"), QStringLiteral("country"),
                                            _selection.hasSelected() ? _selection.selectedCountry()
                                                                     : strings.text(u"notifTheServer")));
    }

    // While the service retries, its notices speak; the failure is told once it has stopped.
    const std::optional<ConfigFailure> failure = vpn.lastFailure();
    if (stage == VPNStage::connected || (stage != VPNStage::disconnecting && !trying && !isDropStage(stage)))
        _restingFailure.reset();
    if (stage == VPNStage::connected)
        Q_EMIT connectionNoticesOver();
    if (stage == VPNStage::denied) {
        _sayOfConnection(strings.text(u"errorVpnPermissionDenied"), MessageStyle::error);
    } else if ((stage == VPNStage::error && !stillTrying) || (stage == VPNStage::prepare && failure)
               || (isDropStage(stage) && !stillTrying && vpn.gaveUp())) {
        _restingFailure =
            RestingFailure{failure ? std::optional(failure->kind()) : std::nullopt,
                           stage == VPNStage::error ? vpn.lastCause() : VpnEngineFailure::none, vpn.lastMessage()};
        _sayOfConnection(
            _restingErrorText(strings, _restingFailure->kind, _restingFailure->cause, _restingFailure->message),
            MessageStyle::error);
    }
    Q_EMIT connectionChanged();
}

QString ConnectScreenState::_restingErrorText(const AppLocalizations &strings,
                                              const std::optional<ConfigFailureKind> &failure,
                                              VpnEngineFailure engineFailure, const QString &engineMessage)
{
    if (failure)
        return _failureText(strings, failure);
    if (engineFailure == VpnEngineFailure::profileRefused)
        return strings.text(u"engineProfileRefused");
    QString text = _failureText(strings, std::nullopt);
    // The engine's own reason (openvpn missing, the prompt declined, ...) tells the user what to
    // do; an error of the service's own may carry a backend's words, which go to the log only.
    if (engineFailure != VpnEngineFailure::none && !engineMessage.isEmpty())
        text += QLatin1Char('\n') + engineMessage;
    return text;
}

QString ConnectScreenState::_statusText(const AppLocalizations &strings, const ConnectionPhase &phase)
{
    const auto key = [&](TextKey name) { return strings.text(name); };
    const std::optional<VPNStage> stage = phase.stage;
    const bool connecting = stage == VPNStage::connecting || stage == VPNStage::authenticating;
    if (stage == VPNStage::disconnecting || (phase.stopping && stage == VPNStage::connected))
        return key("statusDisconnecting");
    if (stage == VPNStage::connected)
        return key("statusConnected");
    // Only while the administrator prompt is up, in a retry too: the user has to answer it.
    if (stage == VPNStage::authorizing)
        return key("statusAuthorizing");
    // Waiting for the network comes first: the attempt it names has not started yet.
    if (phase.waitingForNetwork)
        return key("statusWaitingForNetwork");
    if (phase.retryAttempt > 0)
        return AppLocalizations::fill(key("statusReconnectingAttempt"),
                                      {{QStringLiteral("n"), QString::number(phase.retryAttempt)},
                                       {QStringLiteral("max"), QString::number(VpnReconnectPolicy::maxAttempts)}});
    if (connecting && phase.resuming)
        return key("statusReconnecting");
    // A connect is under way from the press on, while its profile is fetched too.
    if (connecting || phase.busy)
        return key("statusConnecting");
    if (stage == VPNStage::denied)
        return key("statusPermissionDenied");
    if (stage == VPNStage::error)
        return key("statusError");
    return key("statusNotConnected");
}

std::optional<VPNStage> ConnectScreenState::_currentStage() const
{
    return VpnService::instance().stage();
}

QString ConnectScreenState::statusText() const
{
    return _statusText(AppLocalizations::of(),
                       {_currentStage(), _isBusy, _retryAttempt, _waitingForNetwork, _resuming, _stopping});
}

void ConnectScreenState::_notify(const QString &titleKey, const QString &body)
{
    fireAndForget(NotificationService::showVpnNotification(text(titleKey), body), "ConnectScreen");
}

// Connected outranks busy: during a requested stop both flags are set, and the connected view
// stays until the stage changes.
ConnectScreenState::View ConnectScreenState::view() const
{
    if (_isConnected)
        return View::Connected;
    return _isBusy ? View::Busy : View::Idle;
}

bool ConnectScreenState::engineReportsTraffic() const
{
    return VpnService::instance().engineReportsTraffic();
}

// --- duration --------------------------------------------------------------------------------------

void ConnectScreenState::_startTimer(std::optional<QDateTime> since)
{
    // The count is the time since the tunnel came up, read from the clock at each tick, so a
    // tick that came late or a pause of openvpn's own restart loses nothing.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    _connectedSince = since && since->isValid() && *since <= now ? since->toUTC() : now;
    _connectedSeconds = int(_connectedSince.secsTo(now));
    if (_connectedSeconds > 0) {
        _durationText = _durationTextFor(_connectedSeconds);
        Q_EMIT durationChanged();
    }
    _durationTimer.start();
}

void ConnectScreenState::_tick()
{
    if (!_isConnected) {
        _durationTimer.stop();
        return;
    }
    _connectedSeconds = int(std::max<qint64>(0, _connectedSince.secsTo(QDateTime::currentDateTimeUtc())));
    _durationText = _durationTextFor(_connectedSeconds);
    Q_EMIT durationChanged();
}

// For 3725 seconds: 3725 / 3600 is 1, 3725 / 60 % 60 is 2 and 3725 % 60 is 5, giving "01:02:05".
QString ConnectScreenState::_durationTextFor(qint64 seconds)
{
    return pad2(seconds / 3600) + QLatin1Char(':') + pad2(seconds / 60 % 60) + QLatin1Char(':') + pad2(seconds % 60);
}

// --- reachability ----------------------------------------------------------------------------

void ConnectScreenState::setReachabilityForTesting(std::function<bool()> reachable)
{
    // An empty function brings the default probe back; stored as it is, it would throw when
    // called. The new probe is not asked until a screen is built or Startup reports a change.
    reachability() = reachable ? std::move(reachable) : [] { return Startup::instance()->reachable(); };
}

// Asks the probe for the answer and returns if nothing changed, so repeated signals do not start
// repeated loads.
void ConnectScreenState::_onReachabilityChanged()
{
    const bool reachable = reachability()();
    if (reachable == _serviceReachable)
        return;
    _serviceReachable = reachable;
    _plan.setServiceReachable(reachable);
    _selection.setServiceReachable(reachable);
    Q_EMIT reachabilityChanged();
    // Before start() there is nothing to reload, as start() makes the first loads itself.
    if (!reachable || !_started)
        return;
    // Back: what could not be read while it was away is read now.
    tvxlog::line(lcScreens, "ConnectScreen", QStringLiteral("service reachable again, reloading"));
    fireAndForget(_selection._load(), "ConnectScreen");
    fireAndForget(_plan._load(), "ConnectScreen");
    // Unlike the two loads, the update check is repeated only while the installed version is
    // unknown.
    if (!_update.knowsInstalledVersion())
        fireAndForget(_update._check(), "ConnectScreen");
}

// --- the connect button --------------------------------------------------------------------------

bool ConnectScreenState::showServerPicker()
{
    // The same condition as the predicate given to _selection: a server is chosen only at rest.
    if (_isConnected || _isBusy)
        return false;
    Q_EMIT serverPickerRequested();
    return true;
}

void ConnectScreenState::toggleConnection()
{
    fireAndForget(_toggleConnection(), "ConnectScreen");
}

void ConnectScreenState::_setBusy(bool busy)
{
    if (busy == _isBusy)
        return;
    _isBusy = busy;
    Q_EMIT connectionChanged();
}

QCoro::Task<void> ConnectScreenState::_toggleConnection()
{
    VpnService &vpn = VpnService::instance();
    // A press starts afresh: whatever the service was retrying ends with it.
    _retryAttempt = 0;
    _waitingForNetwork = false;
    _resuming = false;
    _stopping = false;
    if (_isBusy) {
        _setBusy(false);
        _restingFailure.reset();
        Q_EMIT connectionNoticesOver(); // the user stopped what they spoke of
        Q_EMIT connectionChanged();
        vpn.disconnect();
        co_return;
    }
    if (_isConnected) {
        _stopping = true;
        _setBusy(true);
        Q_EMIT connectionChanged();
        vpn.disconnect();
        co_return;
    }
    const std::optional<VpnServerModel> server = _selection.selected();
    if (!server) {
        // Still loading, or waiting for the service, is no failure; an empty or failed list is.
        say(_selection.emptyMessage(),
            _selection.loaded() && _serviceReachable ? MessageStyle::error : MessageStyle::info);
        co_return;
    }
    if (_engineError) {
        _showError(QStringLiteral("VPN engine failed to start: ") + *_engineError);
        co_return;
    }
    _setBusy(true);
    _restingFailure.reset();
    try {
        const auto started = co_await alive(this, vpn.connect(*server));
        if (!started)
            co_return;
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        _setBusy(false);
        _showError(text(u"errorLoadConfig") + error);
    }
}

QString ConnectScreenState::_failureText(const AppLocalizations &strings,
                                         const std::optional<ConfigFailureKind> &failure)
{
    if (!failure)
        return strings.text(u"errorVpnConnection");
    switch (*failure) {
    case ConfigFailureKind::notAuthenticated:
        return strings.text(u"failureNotAuthenticated");
    case ConfigFailureKind::noSubscription:
        return strings.text(u"failureNoSubscription");
    case ConfigFailureKind::noEntitlement:
        return strings.text(u"failureNoEntitlement");
    case ConfigFailureKind::premiumNodeRequired:
        return strings.text(u"failurePremiumNodeRequired");
    case ConfigFailureKind::deviceLimitReached:
        return strings.text(u"failureDeviceLimitReached");
    case ConfigFailureKind::deviceConflict:
        return strings.text(u"failureDeviceConflict");
    case ConfigFailureKind::serverUnavailable:
        return strings.text(u"failureServerUnavailable");
    case ConfigFailureKind::poolExhausted:
        return strings.text(u"failurePoolExhausted");
    case ConfigFailureKind::accountDisabled:
        return strings.text(u"failureAccountDisabled");
    case ConfigFailureKind::noBackend:
        return strings.text(u"failureNoBackend");
    case ConfigFailureKind::transient:
        return strings.text(u"failureTransient");
    }
    return strings.text(u"errorVpnConnection");
}

void ConnectScreenState::_showError(const QString &text)
{
    say(text, MessageStyle::error);
}

void ConnectScreenState::_sayOfConnection(const QString &text, MessageStyle style)
{
    _speakingOfConnection = true;
    say(text, style);
    _speakingOfConnection = false;
}

QString ConnectScreenState::restingReason() const
{
    if (!_restingFailure || _isBusy || _isConnected)
        return {};
    // Read in the interface language of now; one line, as line breaks would push the button down.
    const AppLocalizations strings = AppLocalizations::of();
    QString reason =
        _restingErrorText(strings, _restingFailure->kind, _restingFailure->cause, _restingFailure->message);
    reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return AppLocalizations::fill(text(u"restingAfterFailure"), {{QStringLiteral("reason"), reason}});
}

// --- notification permission and sign-out -------------------------------------------------------

QCoro::Task<void> ConnectScreenState::_requestNotificationPermission()
{
    // The answer is not used; a failing facility is the caller's concern (fireAndForget logs it).
    const auto asked = co_await alive(this, askForNotices(permissionFacility()));
    if (!asked)
        co_return;
}

void ConnectScreenState::setPermissionFacilityForTesting(PermissionFacility facility)
{
    permissionFacility() = std::move(facility);
}

void ConnectScreenState::signOut()
{
    fireAndForget(_signOut(), "ConnectScreen");
}

QCoro::Task<void> ConnectScreenState::_signOut()
{
    const auto ended = co_await alive(this, endSession());
    if (!ended)
        co_return;
    _unfollow();
    Q_EMIT signedOut();
}
