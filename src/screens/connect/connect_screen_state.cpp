#include "screens/connect/connect_screen_state.h"

#include "desktop/desktop_presence.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "l10n/my_app_state.h"
#include "app/startup.h"
#include "l10n/app_localizations.h"
#include "services/auth_service.h"
#include "services/notification_service.h"
#include "services/subscription_service.h"
#include "vpn/vpn_service.h"

#include <exception>
#include <stdexcept>

namespace {

const QString theServer = QStringLiteral("the server");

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

std::function<bool()> &reachability()
{
    static std::function<bool()> reachable = [] { return Startup::instance()->reachable(); };
    return reachable;
}

QString pad2(qint64 n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QVariantMap serverMap(const VpnServerModel &server, const AppLocalizations &strings, bool locked)
{
    QVariantMap map = server.toVariantMap();
    map.insert(QStringLiteral("localizedCountry"), server.localizedCountry(strings));
    map.insert(QStringLiteral("locked"), locked);
    return map;
}

} // namespace

ConnectScreenState::ConnectScreenState(QObject *parent)
    : ScreenState(parent)
{
    _durationTimer.setInterval(1000);
    connect(&_durationTimer, &QTimer::timeout, this, &ConnectScreenState::_tick);
    // Texts made here follow a language switch at once.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, [this] {
        Q_EMIT catalogChanged();
        Q_EMIT selectionChanged();
        Q_EMIT accountChanged();
        Q_EMIT connectionChanged();
    });
    _serviceReachable = reachability()();
    connect(Startup::instance(), &Startup::reachableChanged, this, &ConnectScreenState::_onReachabilityChanged);
    // The tray's connect entry and tooltip: only the screen that drives the service answers.
    DesktopPresence *desktop = DesktopPresence::instance();
    connect(desktop, &DesktopPresence::connectionToggleRequested, this, [this] {
        if (_ownsCallbacks)
            toggleConnection();
    });
    connect(this, &ConnectScreenState::selectionChanged, desktop,
            [this, desktop] { desktop->setServerName(_selectedServer ? _selectedServer->name() : QString()); });
}

ConnectScreenState::~ConnectScreenState()
{
    // The service and a running tunnel outlive the screen; only our callbacks go.
    if (_ownsCallbacks) {
        VpnService &vpn = VpnService::instance();
        vpn.onStageChanged = nullptr;
        vpn.onNotice = nullptr;
    }
}

void ConnectScreenState::componentComplete()
{
    if (_autoStart)
        start();
}

void ConnectScreenState::start()
{
    if (_started)
        return;
    _started = true;
    fireAndForget(_initVpnService(), "ConnectScreen");
    fireAndForget(_requestNotificationPermission(), "ConnectScreen");
    fireAndForget(_loadSubscription(), "ConnectScreen");
    fireAndForget(_loadServerCatalog(), "ConnectScreen");
    fireAndForget(_checkForUpdate(), "ConnectScreen");
}

// --- VPN service -------------------------------------------------------------------------------

QCoro::Task<void> ConnectScreenState::_initVpnService()
{
    VpnService &vpn = VpnService::instance();
    tvxlog::line("ConnectScreen", QStringLiteral("initialising VPN service"));
    const ScreenGuard guard(this);
    std::optional<QString> failure;
    try {
        co_await vpn.initialize();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!guard.stillShown())
        co_return;
    if (failure) {
        _engineError = failure;
        Q_EMIT engineErrorChanged();
        // C++ carries no stack trace with the error; the text is what there is.
        qDebug().noquote() << QStringLiteral("VpnService init failed: ") + *failure;
    } else {
        tvxlog::line("ConnectScreen", QStringLiteral("VPN service ready"));
    }
    _installCallbacks();
    // Stages reported during initialisation (a tunnel left up by an earlier run) arrived
    // before the slots were ours; take the service's state as it is now.
    _isConnected = vpn.stage() == VPNStage::connected;
    _isBusy = vpn.isConnecting();
    _readRetryState(); // a retry of an earlier screen may be under way
    if (_isConnected && !_durationTimer.isActive())
        _startTimer();
    Q_EMIT connectionChanged();
}

void ConnectScreenState::_installCallbacks()
{
    VpnService &vpn = VpnService::instance();
    const QPointer<ConnectScreenState> self(this);
    vpn.onNotice = [self](const QString &text) {
        if (self)
            self->_handleNotice(text);
    };
    vpn.onStageChanged = [self](VPNStage stage) {
        if (self)
            self->_handleStage(stage);
    };
    _ownsCallbacks = true;
}

void ConnectScreenState::_handleNotice(const QString &text)
{
    // A retry is announced before it is armed: read the service now and once more when it
    // has finished arming.
    _readRetryState();
    Q_EMIT connectionChanged();
    say(text, QStringLiteral("info"));
    const QPointer<ConnectScreenState> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->_readRetryState();
        Q_EMIT self->connectionChanged();
    });
}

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
        _downloadSpeed = QStringLiteral("0.0");
        _uploadSpeed = QStringLiteral("0.0");
        _durationText = QStringLiteral("00:00:00");
        Q_EMIT durationChanged();
        if (stage == VPNStage::disconnected) {
            const QString place = _selectedServer ? _selectedServer->name() : theServer;
            _notify(QStringLiteral("notifVpnDisconnected"),
                    place.isEmpty() ? strings.text(QStringLiteral("notifDisconnectedBodyNoCountry"))
                                    : AppLocalizations::fillFirst(strings.text(QStringLiteral("notifDisconnectedBody")),
                                                                  QStringLiteral("country"), place));
        }
    }
    if (stage == VPNStage::connected) {
        _startTimer();
        _notify(QStringLiteral("notifVpnConnected"),
                AppLocalizations::fillFirst(strings.text(QStringLiteral("notifConnectedBody")),
                                            QStringLiteral("country"),
                                            _selectedServer ? _selectedServer->name() : theServer));
    }

    // While the service retries, its notices speak; the failure is told once it has stopped.
    const std::optional<ConfigFailure> failure = vpn.lastFailure();
    if (stage == VPNStage::denied) {
        _showError(strings.text(QStringLiteral("errorVpnPermissionDenied")));
    } else if ((stage == VPNStage::error && !stillTrying) || (stage == VPNStage::prepare && failure)) {
        const std::shared_ptr<VpnEngine> engine = vpn.engine();
        _showError(_restingErrorText(
            strings, failure ? std::optional(failure->kind()) : std::nullopt,
            engine && stage == VPNStage::error ? engine->lastFailure() : VpnEngineFailure::none, vpn.lastMessage()));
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
        return strings.text(QStringLiteral("engineProfileRefused"));
    QString text = _failureText(strings, std::nullopt);
    // The engine's own reason (openvpn missing, the prompt declined, ...) tells the user what to do.
    if (!engineMessage.isEmpty())
        text += QLatin1Char('\n') + engineMessage;
    return text;
}

QString ConnectScreenState::_statusText(const AppLocalizations &strings, const ConnectionPhase &phase)
{
    const auto key = [&](const char *name) { return strings.text(QString::fromLatin1(name)); };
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

QString ConnectScreenState::statusText() const
{
    return _statusText(
        AppLocalizations::of(),
        {VpnService::instance().stage(), _isBusy, _retryAttempt, _waitingForNetwork, _resuming, _stopping});
}

void ConnectScreenState::_notify(const QString &titleKey, const QString &body)
{
    fireAndForget(NotificationService::showVpnNotification(text(titleKey), body), "ConnectScreen");
}

QString ConnectScreenState::stageName() const
{
    const std::optional<VPNStage> stage = VpnService::instance().stage();
    return stage ? vpnStageName(*stage) : QString();
}

bool ConnectScreenState::engineReportsTraffic() const
{
    return VpnService::instance().engineReportsTraffic();
}

// --- duration --------------------------------------------------------------------------------------

void ConnectScreenState::_startTimer()
{
    // A new `connected` stage starts the count again; one loop at a time.
    _connectedSeconds = 0;
    _durationTimer.start();
}

void ConnectScreenState::_tick()
{
    if (!_isConnected) {
        _durationTimer.stop();
        return;
    }
    ++_connectedSeconds;
    _durationText = _durationTextFor(_connectedSeconds);
    Q_EMIT durationChanged();
}

QString ConnectScreenState::_durationTextFor(qint64 seconds)
{
    return pad2(seconds / 3600) + QLatin1Char(':') + pad2(seconds / 60 % 60) + QLatin1Char(':') + pad2(seconds % 60);
}

// --- subscription and free time -----------------------------------------------------------------

void ConnectScreenState::reloadSubscription()
{
    fireAndForget(_loadSubscription(), "ConnectScreen");
}

QCoro::Task<void> ConnectScreenState::_loadSubscription()
{
    _userName = AuthService::currentUserName();
    _userEmail = AuthService::currentUserEmail();
    const ScreenGuard guard(this);
    try {
        const QVariantMap result = co_await SubscriptionService::getCurrentSubscription();
        if (!guard.stillShown())
            co_return;
        const QVariant subscription = result.value(QStringLiteral("subscription"));
        if (subscription.isNull() || !subscription.isValid()) {
            const std::optional<QDateTime> expiry = co_await SubscriptionService::getMyEntitlement();
            if (!guard.stillShown())
                co_return;
            // Without a reachable service a missing answer says nothing about the account.
            if (!_serviceReachable)
                co_return;
            // Without free time the backend gives no profile at all: no "free" label then.
            _plan = expiry ? PlanText{PlanText::Kind::freeTime, {}, *expiry} : PlanText{PlanText::Kind::noPlan, {}, {}};
            _grant = expiry ? Grant::freeTime : Grant::none;
            _hasEntitlement = expiry.has_value();
            _expiryWarning = _warningFor(expiry);
        } else {
            const std::optional<QString> name = _planNameOf(subscription.toMap());
            if (name)
                _plan = PlanText{PlanText::Kind::planName, *name, {}};
            _grant = Grant::paid;
            _hasEntitlement = true;
            // A warning about free time means nothing once a plan is in place.
            _expiryWarning.reset();
        }
    } catch (const std::exception &e) {
        tvxlog::error("ConnectScreen", QStringLiteral("could not read the subscription"), QString::fromUtf8(e.what()));
        if (!guard.stillShown())
            co_return;
    }
    Q_EMIT accountChanged();
    _renewSelection(true);
}

std::optional<QString> ConnectScreenState::_planNameOf(const QVariantMap &subscription)
{
    const auto textOrNone = [](const QVariant &value) -> std::optional<QString> {
        if (!value.isValid() || value.isNull())
            return std::nullopt;
        if (value.typeId() != QMetaType::QString)
            throw std::invalid_argument("a plan name that is not text");
        return value.toString();
    };
    const QVariant plan = subscription.value(QStringLiteral("plan"));
    if (plan.isValid() && !plan.isNull()) {
        if (plan.typeId() != QMetaType::QVariantMap)
            throw std::invalid_argument("a plan entry that is not a record");
        if (std::optional<QString> name = textOrNone(plan.toMap().value(QStringLiteral("name"))))
            return name;
    }
    return textOrNone(subscription.value(QStringLiteral("plan_name")));
}

QString ConnectScreenState::_freeTimeLabel(const AppLocalizations &strings, const QDateTime &expiry,
                                           const QDateTime &now)
{
    const qint64 remaining = now.secsTo(expiry);
    if (now.msecsTo(expiry) <= 0)
        return strings.text(QStringLiteral("freeTimeExpired"));
    const qint64 days = remaining / 86400;
    const qint64 hours = remaining / 3600 % 24;
    const qint64 minutes = remaining / 60 % 60;
    QStringList parts;
    if (days > 0)
        parts << QString::number(days) + strings.text(QStringLiteral("unitDays"));
    if (days > 0 || hours > 0)
        parts << QString::number(hours) + strings.text(QStringLiteral("unitHours"));
    if (days == 0 && hours == 0)
        parts << QString::number(minutes) + strings.text(QStringLiteral("unitMinutes"));
    return strings.text(QStringLiteral("freeTimeLeft")) + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
}

std::optional<ConnectScreenState::ExpiryWarning> ConnectScreenState::_warningFor(const std::optional<QDateTime> &expiry,
                                                                                 const QDateTime &now)
{
    if (!expiry)
        return std::nullopt;
    const qint64 remainingMs = now.msecsTo(*expiry);
    if (remainingMs <= 0)
        return ExpiryWarning{ExpiryUrgency::ended, 0};
    const qint64 hours = remainingMs / 3600000;
    if (hours < 24)
        return ExpiryWarning{ExpiryUrgency::soon, static_cast<int>(hours)};
    return std::nullopt;
}

QString ConnectScreenState::planLabel() const
{
    const AppLocalizations strings = AppLocalizations::of();
    switch (_plan.kind) {
    case PlanText::Kind::pending:
        return QStringLiteral("…");
    case PlanText::Kind::planName:
        return _plan.planName;
    case PlanText::Kind::noPlan:
        return strings.text(QStringLiteral("noPlanLabel"));
    case PlanText::Kind::freeTime:
        return _freeTimeLabel(strings, _plan.expiry);
    }
    return QStringLiteral("…");
}

ConnectScreenState::Access ConnectScreenState::access() const
{
    switch (_grant) {
    case Grant::unknown:
        return Access::unknown;
    case Grant::paid:
        return Access::paid;
    case Grant::none:
        return Access::none;
    case Grant::freeTime:
        return QDateTime::currentDateTimeUtc() < _plan.expiry ? Access::free : Access::freeEnded;
    }
    return Access::unknown;
}

bool ConnectScreenState::_isLocked(Access access, const VpnServerModel &server)
{
    switch (access) {
    case Access::unknown:
    case Access::paid:
        return false;
    case Access::free:
    // Once free time is over the free locations may still serve at a reduced rate, as the
    // expiry banner tells; the others need a plan either way.
    case Access::freeEnded:
        return server.isPremium();
    case Access::none: // neither plan nor free time: every profile is refused
        return true;
    }
    return false;
}

std::optional<VpnServerModel> ConnectScreenState::_firstChoice(Access access, const QList<VpnServerModel> &servers)
{
    for (const VpnServerModel &server : servers)
        if (!_isLocked(access, server))
            return server;
    for (const VpnServerModel &server : servers)
        if (!server.isPremium())
            return server;
    return servers.isEmpty() ? std::nullopt : std::optional(servers.first());
}

QString ConnectScreenState::drawerUserName() const
{
    if (_userName)
        return *_userName;
    if (_userEmail)
        return *_userEmail;
    return text(QStringLiteral("drawerUserNameFallback"));
}

QVariantMap ConnectScreenState::expiryWarningMap() const
{
    if (!_expiryWarning)
        return {};
    return {{QStringLiteral("urgency"),
             _expiryWarning->urgency == ExpiryUrgency::soon ? QStringLiteral("soon") : QStringLiteral("ended")},
            {QStringLiteral("hoursLeft"), _expiryWarning->hoursLeft}};
}

// --- catalog -------------------------------------------------------------------------------------------

QCoro::Task<void> ConnectScreenState::_loadServerCatalog()
{
    const ScreenGuard guard(this);
    const ServerCatalog catalog = co_await ServerCatalogService::load();
    if (!guard.stillShown())
        co_return;
    _applyCatalog(catalog);
}

void ConnectScreenState::_applyCatalog(const ServerCatalog &catalog)
{
    _servers = catalog.servers;
    _catalogSource = catalog.source;
    _catalogMessage = catalog.message;
    _catalogLoaded = true;
    _renewSelection(false);
}

// The same server stays chosen while the list holds it. A server the screen chose by itself
// (not the user) gives way, while idle, to one the account may use once its access is known.
void ConnectScreenState::_renewSelection(bool byAccess)
{
    const Access now = access();
    std::optional<VpnServerModel> renewed;
    if (_selectedServer) {
        for (const VpnServerModel &server : _servers) {
            if (server.id() == _selectedServer->id()) {
                renewed = server;
                break;
            }
        }
    }
    const bool idle = !_isConnected && !_isBusy;
    if (renewed && !_userChoseServer && idle && _isLocked(now, *renewed))
        renewed = _firstChoice(now, _servers);
    if (!renewed)
        renewed = _firstChoice(now, _servers);
    if (!renewed)
        _userChoseServer = false;
    const bool changed =
        renewed.has_value() != _selectedServer.has_value() || (renewed && renewed->id() != _selectedServer->id());
    _selectedServer = renewed;
    Q_EMIT catalogChanged(); // the lock marks follow the access too
    if (changed || !byAccess)
        Q_EMIT selectionChanged();
}

void ConnectScreenState::retryServerCatalog()
{
    fireAndForget(_retryServerCatalog(), "ConnectScreen");
}

QCoro::Task<void> ConnectScreenState::_retryServerCatalog()
{
    if (_catalogRetrying)
        co_return;
    _catalogRetrying = true;
    Q_EMIT catalogChanged();
    const ScreenGuard guard(this);
    co_await _loadServerCatalog();
    if (!guard.stillShown())
        co_return;
    _catalogRetrying = false;
    Q_EMIT catalogChanged();
}

QString ConnectScreenState::_catalogEmptyMessage(const AppLocalizations &strings, bool loaded,
                                                 ServerCatalogSource source, const std::optional<QString> &message)
{
    if (!loaded)
        return strings.text(QStringLiteral("catalogLoading"));
    switch (source) {
    case ServerCatalogSource::backend:
    case ServerCatalogSource::empty:
        return strings.text(QStringLiteral("catalogEmpty"));
    case ServerCatalogSource::noBackend:
        return strings.text(QStringLiteral("catalogNoBackend"));
    case ServerCatalogSource::noneSupported:
        return strings.text(QStringLiteral("catalogNoneSupported"));
    case ServerCatalogSource::failed:
        if (message && !message->isEmpty())
            return strings.text(QStringLiteral("catalogFailedDetail")) + QLatin1Char(' ') + *message;
        return strings.text(QStringLiteral("catalogFailed"));
    }
    return strings.text(QStringLiteral("catalogEmpty"));
}

QString ConnectScreenState::catalogEmptyMessage() const
{
    // The transport's own error ("Connection refused") tells the user less than this.
    if (!_serviceReachable && _servers.isEmpty())
        return text(QStringLiteral("serviceUnreachable"));
    return _catalogEmptyMessage(AppLocalizations::of(), _catalogLoaded, _catalogSource, _catalogMessage);
}

QVariantList ConnectScreenState::servers() const
{
    const AppLocalizations strings = AppLocalizations::of();
    QVariantList list;
    list.reserve(_servers.size());
    const Access now = access();
    for (const VpnServerModel &server : _servers)
        list.append(serverMap(server, strings, _isLocked(now, server)));
    return list;
}

QVariantMap ConnectScreenState::selectedServer() const
{
    return _selectedServer ? serverMap(*_selectedServer, AppLocalizations::of(), _isLocked(access(), *_selectedServer))
                           : QVariantMap();
}

bool ConnectScreenState::showServerPicker()
{
    if (_isConnected || _isBusy)
        return false;
    Q_EMIT serverPickerRequested();
    return true;
}

void ConnectScreenState::selectServer(int index)
{
    if (index < 0 || index >= _servers.size())
        return;
    _selectedServer = _servers.at(index);
    _userChoseServer = true;
    Q_EMIT selectionChanged();
}

// --- reachability ----------------------------------------------------------------------------

void ConnectScreenState::setReachabilityForTesting(std::function<bool()> reachable)
{
    reachability() = reachable ? std::move(reachable) : [] { return Startup::instance()->reachable(); };
}

void ConnectScreenState::_onReachabilityChanged()
{
    const bool reachable = reachability()();
    if (reachable == _serviceReachable)
        return;
    _serviceReachable = reachable;
    Q_EMIT reachabilityChanged();
    Q_EMIT catalogChanged();
    if (!reachable || !_started)
        return;
    // Back: what could not be read while it was away is read now.
    tvxlog::line("ConnectScreen", QStringLiteral("service reachable again, reloading"));
    fireAndForget(_loadServerCatalog(), "ConnectScreen");
    fireAndForget(_loadSubscription(), "ConnectScreen");
    if (!_installedVersion)
        fireAndForget(_checkForUpdate(), "ConnectScreen");
}

// --- update --------------------------------------------------------------------------------------------

QCoro::Task<void> ConnectScreenState::_checkForUpdate()
{
    const std::optional<QString> version = AppUpdater::installedVersion();
    if (!version)
        co_return;
    const ScreenGuard guard(this);
    const UpdateResult result = co_await AppUpdater::check(*version);
    if (!guard.stillShown())
        co_return;
    _installedVersion = version;
    _availableRelease = result.outcome == UpdateOutcome::available ? result.release : std::nullopt;
    Q_EMIT updateChanged();
}

void ConnectScreenState::installUpdate()
{
    fireAndForget(_installUpdate(), "ConnectScreen");
}

QCoro::Task<void> ConnectScreenState::_installUpdate()
{
    if (!_availableRelease || _installingUpdate)
        co_return;
    _installingUpdate = true;
    Q_EMIT updateChanged();
    const ScreenGuard guard(this);
    QString message;
    QString style = QStringLiteral("error");
    try {
        const UpdateResult result = co_await AppUpdater::downloadAndInstall(*_availableRelease);
        message = result.message;
        // An installer that opened and closed again is news, not a failure: the user finishes there.
        if (result.outcome == UpdateOutcome::installed)
            style = QStringLiteral("success");
        else if (result.outcome == UpdateOutcome::installerOpened)
            style = QStringLiteral("info");
    } catch (const std::exception &e) {
        // The flag must not stay set, or the card would spin for ever.
        tvxlog::error("ConnectScreen", QStringLiteral("update install failed"), QString::fromUtf8(e.what()));
        message = AppLocalizations::of().text(QStringLiteral("updateNotFinished"));
    }
    if (!guard.stillShown())
        co_return;
    _installingUpdate = false;
    Q_EMIT updateChanged();
    say(message, style);
}

QVariantMap ConnectScreenState::availableReleaseMap() const
{
    if (!_availableRelease)
        return {};
    return {{QStringLiteral("version"), _availableRelease->version},
            {QStringLiteral("url"), _availableRelease->url},
            {QStringLiteral("sha256"), _availableRelease->sha256}};
}

// --- the connect button --------------------------------------------------------------------------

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
    if (!_selectedServer) {
        // Still loading, or waiting for the service, is no failure; an empty or failed list is.
        say(catalogEmptyMessage(),
            _catalogLoaded && _serviceReachable ? QStringLiteral("error") : QStringLiteral("info"));
        co_return;
    }
    if (_engineError) {
        _showError(QStringLiteral("VPN engine failed to start: ") + *_engineError);
        co_return;
    }
    _setBusy(true);
    const ScreenGuard guard(this);
    try {
        co_await vpn.connect(*_selectedServer);
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        if (!guard.stillShown())
            co_return;
        _setBusy(false);
        _showError(text(QStringLiteral("errorLoadConfig")) + error);
    }
}

QString ConnectScreenState::_failureText(const AppLocalizations &strings,
                                         const std::optional<ConfigFailureKind> &failure)
{
    if (!failure)
        return strings.text(QStringLiteral("errorVpnConnection"));
    switch (*failure) {
    case ConfigFailureKind::notAuthenticated:
        return strings.text(QStringLiteral("failureNotAuthenticated"));
    case ConfigFailureKind::noSubscription:
        return strings.text(QStringLiteral("failureNoSubscription"));
    case ConfigFailureKind::noEntitlement:
        return strings.text(QStringLiteral("failureNoEntitlement"));
    case ConfigFailureKind::premiumNodeRequired:
        return strings.text(QStringLiteral("failurePremiumNodeRequired"));
    case ConfigFailureKind::deviceLimitReached:
        return strings.text(QStringLiteral("failureDeviceLimitReached"));
    case ConfigFailureKind::deviceConflict:
        return strings.text(QStringLiteral("failureDeviceConflict"));
    case ConfigFailureKind::serverUnavailable:
        return strings.text(QStringLiteral("failureServerUnavailable"));
    case ConfigFailureKind::poolExhausted:
        return strings.text(QStringLiteral("failurePoolExhausted"));
    case ConfigFailureKind::accountDisabled:
        return strings.text(QStringLiteral("failureAccountDisabled"));
    case ConfigFailureKind::noBackend:
        return strings.text(QStringLiteral("failureNoBackend"));
    case ConfigFailureKind::transient:
        return strings.text(QStringLiteral("failureTransient"));
    }
    return strings.text(QStringLiteral("errorVpnConnection"));
}

void ConnectScreenState::_showError(const QString &text)
{
    say(text, QStringLiteral("error"));
}

// --- notification permission and sign-out -------------------------------------------------------

QCoro::Task<void> ConnectScreenState::_requestNotificationPermission()
{
    // The answer is not used; a failing facility is the caller's concern (fireAndForget logs it).
    const PermissionFacility facility = permissionFacility();
    const bool granted = co_await facility.isGranted();
    if (!granted)
        (void)co_await facility.request();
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
    const ScreenGuard guard(this);
    co_await AuthService::logout();
    co_await VpnService::instance().dispose();
    if (!guard.stillShown())
        co_return;
    _ownsCallbacks = false;
    Q_EMIT signedOut();
}
