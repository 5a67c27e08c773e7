/*
 * Drives the connect screen: `start()` launches independent coroutines that bring up the VPN
 * service, ask about notifications, and load the subscription, the server catalog and the update
 * offer. The loaders store their results in members and then emit a change signal, on which the
 * view reads the getters again. Stage reports from the shared `VpnService` arrive in
 * `_handleStage`, while presses of the connect button go through `_toggleConnection`. The screen
 * can be destroyed while a coroutine waits, so a `ScreenGuard` is made before the wait and asked
 * before members are touched again.
 */
#include "screens/connect_screen_state.h"

#include "app/fire_and_forget.h"
#include "app/log.h"
#include "app/my_app_state.h"
#include "l10n/app_localizations.h"
#include "services/auth_service.h"
#include "services/notification_service.h"
#include "services/subscription_service.h"
#include "utilities/vpn_service.h"

#include <exception>
#include <stdexcept>

namespace {

// Stands in for the server's name in notifications when no server is chosen. It is a fixed text
// and does not go through the translations.
const QString theServer = QStringLiteral("the server");

// Neither system this client runs on asks before posting our notices (the Linux notification
// server and the macOS script path post without a grant), so the answer is "granted".
ConnectScreenState::PermissionFacility &permissionFacility()
{
    // One object for the whole process, returned by reference, so that
    // `setPermissionFacilityForTesting` can replace what later requests use.
    static ConnectScreenState::PermissionFacility facility{
        []() -> QCoro::Task<bool> { co_return true; },
        []() -> QCoro::Task<bool> { co_return true; },
    };
    return facility;
}

QString pad2(qint64 n)
{
    // Pads but does not cut: 5 gives "05", 42 stays "42" and 100 stays "100".
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// The country text is made in the language of `strings` at the time of the call, so a map must be
// built again after a language switch.
QVariantMap serverMap(const VpnServerModel &server, const AppLocalizations &strings)
{
    QVariantMap map = server.toVariantMap();
    map.insert(QStringLiteral("localizedCountry"), server.localizedCountry(strings));
    return map;
}

} // namespace

ConnectScreenState::ConnectScreenState(QObject *parent) : ScreenState(parent)
{
    _durationTimer.setInterval(1000);
    connect(&_durationTimer, &QTimer::timeout, this, &ConnectScreenState::_tick);
    // Texts made here follow a language switch at once.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, [this] {
        // No data has changed here. The signals make the view read again the getters that build
        // translated text: the empty-catalog message and server maps, the chosen server's map, and
        // the plan label and drawer name.
        Q_EMIT catalogChanged();
        Q_EMIT selectionChanged();
        Q_EMIT accountChanged();
    });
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
    // QML calls this once the item's own properties are set, so a value given to `_autoStart`
    // there is already in place. Without it, `start()` has to be called by hand.
    if (_autoStart)
        start();
}

void ConnectScreenState::start()
{
    if (_started)
        return;
    // Set before the jobs are launched, so a second call, for instance by hand after an automatic
    // start, does not load everything twice.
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
        // The error is only noted in the handler and dealt with after the guard has been asked, so
        // that success and failure share one check that the screen still exists.
        co_await vpn.initialize();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!guard.stillShown())
        co_return;
    if (failure) {
        // Kept for later: `_toggleConnection` refuses to connect while this is set and shows the
        // text. The callbacks below are installed in either case.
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
    // The duration of a tunnel found already up counts from zero at this moment, since
    // `_startTimer` resets the seconds.
    _isBusy = vpn.isConnecting();
    if (_isConnected && !_durationTimer.isActive())
        _startTimer();
    Q_EMIT connectionChanged();
}

void ConnectScreenState::_installCallbacks()
{
    VpnService &vpn = VpnService::instance();
    // The service outlives the screen, so the callbacks hold a `QPointer`, which turns null when
    // the screen is destroyed. A report that comes later then does nothing instead of reaching a
    // dead object.
    const QPointer<ConnectScreenState> self(this);
    vpn.onNotice = [self](const QString &text) {
        if (self)
            self->_showError(text);
    };
    vpn.onStageChanged = [self](VPNStage stage) {
        if (self)
            self->_handleStage(stage);
    };
    // Tells the destructor that the slots in the service hold our callbacks and have to be
    // emptied.
    _ownsCallbacks = true;
}

void ConnectScreenState::_handleStage(VPNStage stage)
{
    const AppLocalizations strings = AppLocalizations::of();
    VpnService &vpn = VpnService::instance();
    // Whether we are connected is read from the service, while the branches below go by the
    // reported `stage`.
    _isConnected = vpn.stage() == VPNStage::connected;
    // `prepare` frees the button whatever `isConnecting()` says. It is also the stage at which a
    // refused configuration is reported further down, and the user must be able to press again
    // after that.
    _isBusy = stage == VPNStage::prepare ? false : vpn.isConnecting();

    // All three endings clear the figures, but only `disconnected` posts a notification; `denied`
    // and `error` show an error text below. The timer is left running here, and `_tick` stops it
    // within a second once `_isConnected` is false.
    if (stage == VPNStage::disconnected || stage == VPNStage::denied || stage == VPNStage::error) {
        _connectedSeconds = 0;
        _downloadSpeed = QStringLiteral("0.0");
        _uploadSpeed = QStringLiteral("0.0");
        _durationText = QStringLiteral("00:00:00");
        Q_EMIT durationChanged();
        if (stage == VPNStage::disconnected) {
            // A chosen server may have an empty name. The body text without a country is then
            // used, so the sentence has no gap in it.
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
                AppLocalizations::fillFirst(strings.text(QStringLiteral("notifConnectedBody")), QStringLiteral("country"),
                                            _selectedServer ? _selectedServer->name() : theServer));
    }

    // A plain `prepare` is a normal step and shows nothing; only together with a recorded failure
    // does it count as an error. An `error` stage is shown even without a failure, with the
    // general text.
    const std::optional<ConfigFailure> failure = vpn.lastFailure();
    if (stage == VPNStage::denied) {
        _showError(strings.text(QStringLiteral("errorVpnPermissionDenied")));
    } else if (stage == VPNStage::error || (stage == VPNStage::prepare && failure)) {
        QString text = _failureText(strings, failure ? std::optional(failure->kind()) : std::nullopt);
        // Without a refusal the engine's own reason (openvpn missing, the prompt declined, ...)
        // is what tells the user what to do.
        if (!failure && !vpn.lastMessage().isEmpty())
            text += QLatin1Char('\n') + vpn.lastMessage();
        _showError(text);
    }
    // Sent last, when both flags have their final values for this stage.
    Q_EMIT connectionChanged();
}

void ConnectScreenState::_notify(const QString &titleKey, const QString &body)
{
    // `titleKey` is a translation key and is looked up here, while `body` must come already
    // translated and filled in.
    fireAndForget(NotificationService::showVpnNotification(text(titleKey), body), "ConnectScreen");
}

QString ConnectScreenState::stageName() const
{
    // The service may have no stage yet; the view then gets an empty string.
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
    // Starting a `QTimer` that is already running restarts its interval, so a repeated `connected`
    // stage does not lead to two ticks per second.
    _durationTimer.start();
}

void ConnectScreenState::_tick()
{
    // The timer ends itself here on the first tick after the connection is gone, before the count
    // or the text is touched, so the zeros set by `_handleStage` stay.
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
    // 3725 seconds gives 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so "01:02:05".
    // Hours are not wrapped into days: 100 hours shows as "100:00:00".
    return pad2(seconds / 3600) + QLatin1Char(':') + pad2(seconds / 60 % 60) + QLatin1Char(':') + pad2(seconds % 60);
}

// --- subscription and free time -----------------------------------------------------------------

void ConnectScreenState::reloadSubscription()
{
    fireAndForget(_loadSubscription(), "ConnectScreen");
}

QCoro::Task<void> ConnectScreenState::_loadSubscription()
{
    // Name and email are read before the requests, so they are up to date even when those fail.
    // The view learns of them with the `accountChanged` at the end.
    _userName = AuthService::currentUserName();
    _userEmail = AuthService::currentUserEmail();
    const ScreenGuard guard(this);
    try {
        const QVariantMap result = co_await SubscriptionService::getCurrentSubscription();
        if (!guard.stillShown())
            co_return;
        const QVariant subscription = result.value(QStringLiteral("subscription"));
        // A key that is absent gives an invalid `QVariant`, and an explicit null gives a null one.
        // Both mean there is no subscription, and only then is the free-time entitlement asked
        // for.
        if (subscription.isNull() || !subscription.isValid()) {
            const std::optional<QDateTime> expiry = co_await SubscriptionService::getMyEntitlement();
            if (!guard.stillShown())
                co_return;
            // An expiry date means free time, even if it has already passed: the label then says
            // expired and the warning says `ended`. No date at all means the free tier.
            _plan = expiry ? PlanText{PlanText::Kind::freeTime, {}, *expiry} : PlanText{PlanText::Kind::freeTier, {}, {}};
            _hasEntitlement = expiry.has_value();
            _expiryWarning = _warningFor(expiry);
        } else {
            // When the record carries no name, `_plan` keeps what it had, but the account still
            // counts as entitled. A malformed record throws here, before the entitlement or the
            // warning is changed.
            const std::optional<QString> name = _planNameOf(subscription.toMap());
            if (name)
                _plan = PlanText{PlanText::Kind::planName, *name, {}};
            _hasEntitlement = true;
            // A warning about free time means nothing once a plan is in place.
            _expiryWarning.reset();
        }
    } catch (const std::exception &e) {
        // After a failure the plan, entitlement and warning of the last successful load stay as
        // they are; a failed reload does not take a known plan away.
        tvxlog::error("ConnectScreen", QStringLiteral("could not read the subscription"), QString::fromUtf8(e.what()));
        if (!guard.stillShown())
            co_return;
    }
    Q_EMIT accountChanged();
}

// The name inside the nested `plan` record goes before the flat `plan_name`. With {plan: {name:
// "A"}, plan_name: "B"} the result is "A"; if `plan` is null or has no name, it is "B". With
// neither, the result is empty and no error.
std::optional<QString> ConnectScreenState::_planNameOf(const QVariantMap &subscription)
{
    const auto textOrNone = [](const QVariant &value) -> std::optional<QString> {
        if (!value.isValid() || value.isNull())
            return std::nullopt;
        // Only absent and null values count as "no name". Another type, such as a number, is an
        // error and ends in the handler of `_loadSubscription` instead of being converted to text.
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

QString ConnectScreenState::_freeTimeLabel(const AppLocalizations &strings, const QDateTime &expiry, const QDateTime &now)
{
    const qint64 remaining = now.secsTo(expiry);
    // Tested in milliseconds because whole seconds are too coarse: with 400 ms left `remaining` is
    // already 0, yet the time has not run out, and the label shows 0 minutes.
    if (now.msecsTo(expiry) <= 0)
        return strings.text(QStringLiteral("freeTimeExpired"));
    // Two units are shown from one day up, and one below that. 93784 seconds is 1 day, 26 % 24 = 2
    // hours and 3 minutes, shown as 1 day 2 hours; 7500 seconds shows only 2 hours; 1500 seconds
    // shows 25 minutes.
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
    // Rounded down: 90 minutes left is 5400000 / 3600000 = 1 hour, and under an hour gives 0 with
    // urgency `soon`, which differs from `ended`. At exactly 24 hours there is no warning yet; at
    // 23 hours 59 minutes it says 23.
    const qint64 hours = remainingMs / 3600000;
    if (hours < 24)
        return ExpiryWarning{ExpiryUrgency::soon, static_cast<int>(hours)};
    return std::nullopt;
}

// Built anew on each read, so the remaining free time and the language are those of the moment.
// The ellipsis stands for a plan not yet known.
QString ConnectScreenState::planLabel() const
{
    const AppLocalizations strings = AppLocalizations::of();
    switch (_plan.kind) {
    case PlanText::Kind::pending:
        return QStringLiteral("…");
    case PlanText::Kind::planName:
        return _plan.planName;
    case PlanText::Kind::freeTier:
        return strings.text(QStringLiteral("freeTierLabel"));
    case PlanText::Kind::freeTime:
        return _freeTimeLabel(strings, _plan.expiry);
    }
    return QStringLiteral("…");
}

QString ConnectScreenState::drawerUserName() const
{
    // Name first, then email, then a translated fallback. A name that is present but empty is
    // returned as it is.
    if (_userName)
        return *_userName;
    if (_userEmail)
        return *_userEmail;
    return text(QStringLiteral("drawerUserNameFallback"));
}

QVariantMap ConnectScreenState::expiryWarningMap() const
{
    // An empty map tells the view that there is nothing to warn about.
    if (!_expiryWarning)
        return {};
    return {{QStringLiteral("urgency"), _expiryWarning->urgency == ExpiryUrgency::soon ? QStringLiteral("soon") : QStringLiteral("ended")},
            {QStringLiteral("hoursLeft"), _expiryWarning->hoursLeft}};
}

// --- catalog -------------------------------------------------------------------------------------------

QCoro::Task<void> ConnectScreenState::_loadServerCatalog()
{
    const ScreenGuard guard(this);
    // Used by the first load and by a retry alike. A retry waits for this whole coroutine, so the
    // new list is applied before its spinner goes off.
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
    // Set for a failed load too: it means that an answer came, not that there are servers. From
    // here on the empty list shows the reason instead of the loading text.
    _catalogLoaded = true;
    std::optional<VpnServerModel> renewed;
    // The choice is matched by id and replaced by the new copy, so changed details of the same
    // server are taken over. If "b" was chosen and the new list holds "a" and "c", the choice
    // moves to "a"; with an empty list there is no choice.
    if (_selectedServer) {
        for (const VpnServerModel &server : _servers) {
            if (server.id() == _selectedServer->id()) {
                renewed = server;
                break;
            }
        }
    }
    if (!renewed && !_servers.isEmpty())
        renewed = _servers.first();
    _selectedServer = renewed;
    Q_EMIT catalogChanged();
    Q_EMIT selectionChanged();
}

void ConnectScreenState::retryServerCatalog()
{
    fireAndForget(_retryServerCatalog(), "ConnectScreen");
}

QCoro::Task<void> ConnectScreenState::_retryServerCatalog()
{
    // One retry at a time: a press while one is running does nothing.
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

QString ConnectScreenState::_catalogEmptyMessage(const AppLocalizations &strings, bool loaded, ServerCatalogSource source,
                                                 const std::optional<QString> &message)
{
    // Tested first because `source` means something only once a catalog has been applied.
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
        // The service's own message is added only for a failed load, and only when it has text;
        // otherwise the sentence would end in a bare space.
        if (message && !message->isEmpty())
            return strings.text(QStringLiteral("catalogFailedDetail")) + QLatin1Char(' ') + *message;
        return strings.text(QStringLiteral("catalogFailed"));
    }
    return strings.text(QStringLiteral("catalogEmpty"));
}

QString ConnectScreenState::catalogEmptyMessage() const
{
    return _catalogEmptyMessage(AppLocalizations::of(), _catalogLoaded, _catalogSource, _catalogMessage);
}

QVariantList ConnectScreenState::servers() const
{
    const AppLocalizations strings = AppLocalizations::of();
    QVariantList list;
    list.reserve(_servers.size());
    for (const VpnServerModel &server : _servers)
        list.append(serverMap(server, strings));
    return list;
}

QVariantMap ConnectScreenState::selectedServer() const
{
    return _selectedServer ? serverMap(*_selectedServer, AppLocalizations::of()) : QVariantMap();
}

bool ConnectScreenState::showServerPicker()
{
    // The server cannot be changed from the picker while a tunnel is up or being set up. The
    // return value tells the caller whether the picker was asked for.
    if (_isConnected || _isBusy)
        return false;
    Q_EMIT serverPickerRequested();
    return true;
}

void ConnectScreenState::selectServer(int index)
{
    // `index` is a row of `servers()`, which lists `_servers` in the same order. A row that no
    // longer exists after a reload, such as 3 in a list of three, is ignored and the choice stays.
    if (index < 0 || index >= _servers.size())
        return;
    _selectedServer = _servers.at(index);
    Q_EMIT selectionChanged();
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
    // The version is published only together with the answer to the check, so the view does not
    // see one without the other.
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
    // Needs a release found by `_checkForUpdate`; a second press during an install is ignored.
    if (!_availableRelease || _installingUpdate)
        co_return;
    _installingUpdate = true;
    Q_EMIT updateChanged();
    const ScreenGuard guard(this);
    QString message;
    try {
        const UpdateResult result = co_await AppUpdater::downloadAndInstall(*_availableRelease);
        message = result.message;
    } catch (const std::exception &e) {
        // The flag must not stay set, or the card would spin for ever.
        tvxlog::error("ConnectScreen", QStringLiteral("update install failed"), QString::fromUtf8(e.what()));
        message = QStringLiteral("更新未完成。可以从下载页手动安装。");
    }
    if (!guard.stillShown())
        co_return;
    _installingUpdate = false;
    Q_EMIT updateChanged();
    _showError(message);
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
    // No signal without a change, so bindings are not evaluated for nothing.
    if (busy == _isBusy)
        return;
    _isBusy = busy;
    Q_EMIT connectionChanged();
}

QCoro::Task<void> ConnectScreenState::_toggleConnection()
{
    VpnService &vpn = VpnService::instance();
    // A press while busy means cancel. The flag is cleared first, so the button is free at once
    // and does not wait for the service to report.
    if (_isBusy) {
        _setBusy(false);
        vpn.disconnect();
        co_return;
    }
    if (_isConnected) {
        // Stays busy until the service reports the stage that follows, when `_handleStage` sets
        // the flag anew.
        _setBusy(true);
        vpn.disconnect();
        co_return;
    }
    // Without a server the reason is the state of the catalog: still loading, empty or failed.
    // That text is shown in place of a general error.
    if (!_selectedServer) {
        _showError(catalogEmptyMessage());
        co_return;
    }
    if (_engineError) {
        _showError(QStringLiteral("VPN engine failed to start: ") + *_engineError);
        co_return;
    }
    // Set before the wait, so that a second press cancels this attempt instead of starting
    // another. When `connect` returns normally the flag is left alone, and the stage reports clear
    // it.
    _setBusy(true);
    const ScreenGuard guard(this);
    try {
        co_await vpn.connect(*_selectedServer);
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        if (!guard.stillShown())
            co_return;
        // An exception is handled here and not through a stage report, so the button has to be
        // freed by hand.
        _setBusy(false);
        _showError(text(QStringLiteral("errorLoadConfig")) + error);
    }
}

QString ConnectScreenState::_failureText(const AppLocalizations &strings, const std::optional<ConfigFailureKind> &failure)
{
    // No known refusal gives the general connection error, to which `_handleStage` adds the
    // engine's own message if there is one.
    if (!failure)
        return strings.text(QStringLiteral("errorVpnConnection"));
    switch (*failure) {
    case ConfigFailureKind::notAuthenticated: return strings.text(QStringLiteral("failureNotAuthenticated"));
    case ConfigFailureKind::noSubscription: return strings.text(QStringLiteral("failureNoSubscription"));
    case ConfigFailureKind::noEntitlement: return strings.text(QStringLiteral("failureNoEntitlement"));
    case ConfigFailureKind::premiumNodeRequired: return strings.text(QStringLiteral("failurePremiumNodeRequired"));
    case ConfigFailureKind::deviceLimitReached: return strings.text(QStringLiteral("failureDeviceLimitReached"));
    case ConfigFailureKind::deviceConflict: return strings.text(QStringLiteral("failureDeviceConflict"));
    case ConfigFailureKind::serverUnavailable: return strings.text(QStringLiteral("failureServerUnavailable"));
    case ConfigFailureKind::poolExhausted: return strings.text(QStringLiteral("failurePoolExhausted"));
    case ConfigFailureKind::accountDisabled: return strings.text(QStringLiteral("failureAccountDisabled"));
    case ConfigFailureKind::noBackend: return strings.text(QStringLiteral("failureNoBackend"));
    case ConfigFailureKind::transient: return strings.text(QStringLiteral("failureTransient"));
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
    // No `ScreenGuard` here: after the waits only the local copy of the facility is used, so the
    // coroutine may outlive the screen. With the default facility the answer is yes and `request`
    // is not called.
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
    // The order matters: the session ends first, then the VPN service is disposed of. Both steps
    // are finished even if the screen is gone by then; only the signal needs the screen. If
    // `logout` throws, neither the disposal nor `signedOut` follows.
    co_await AuthService::logout();
    co_await VpnService::instance().dispose();
    if (!guard.stillShown())
        co_return;
    // The service has been disposed of, so the destructor must no longer touch its callback slots.
    _ownsCallbacks = false;
    Q_EMIT signedOut();
}
