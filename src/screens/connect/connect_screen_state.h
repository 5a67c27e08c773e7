#pragma once

#include "screens/screen_guard.h"
#include "services/app_updater.h"
#include "services/config_failure.h"
#include "services/server_catalog_service.h"
#include "vpn/vpn_engine.h"
#include "vpn/vpn_types.h"

#include <QDateTime>
#include <QList>
#include <QQmlParserStatus>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QCoroTask>

#include <functional>
#include <optional>

class AppLocalizations;

// The connect screen's fields and flows: the VPN service's stages, the catalog and the
// selection, the plan or free time, the update offer and the connect button. QML draws them.
class ConnectScreenState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // Off in tools and tests that start the flows themselves.
    Q_PROPERTY(bool autoStart MEMBER _autoStart)

    Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectionChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY connectionChanged)
    // The VPN service's stage by member name ("connected"); empty before its first stage.
    Q_PROPERTY(QString stage READ stageName NOTIFY connectionChanged)
    // What the status line says: the stage, read with what the screen knows around it (a
    // connect whose profile is still being fetched, an automatic retry, a tunnel coming back).
    Q_PROPERTY(QString statusText READ statusText NOTIFY connectionChanged)
    // 1..5 while the service retries on its own, else 0.
    Q_PROPERTY(int retryAttempt READ retryAttempt NOTIFY connectionChanged)
    Q_PROPERTY(bool engineReportsTraffic READ engineReportsTraffic NOTIFY connectionChanged)
    Q_PROPERTY(QString engineError READ engineError NOTIFY engineErrorChanged)

    // Servers as maps {"id", "name", "countryKey", "flag", "isPremium", "localizedCountry"}.
    Q_PROPERTY(QVariantList servers READ servers NOTIFY catalogChanged)
    Q_PROPERTY(QVariantMap selectedServer READ selectedServer NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelectedServer READ hasSelectedServer NOTIFY selectionChanged)
    Q_PROPERTY(CatalogSource catalogSource READ catalogSource NOTIFY catalogChanged)
    Q_PROPERTY(QString catalogMessage READ catalogMessage NOTIFY catalogChanged)
    Q_PROPERTY(bool catalogLoaded READ catalogLoaded NOTIFY catalogChanged)
    Q_PROPERTY(bool catalogRetrying READ catalogRetrying NOTIFY catalogChanged)
    Q_PROPERTY(QString catalogEmptyMessage READ catalogEmptyMessage NOTIFY catalogChanged)
    // False while no control-plane endpoint answers; the screen says so and recovers by itself.
    Q_PROPERTY(bool serviceReachable READ serviceReachable NOTIFY reachabilityChanged)

    Q_PROPERTY(QString userName READ userName NOTIFY accountChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY accountChanged)
    // The drawer's header line: the name, else the e-mail address, else the fallback text.
    Q_PROPERTY(QString drawerUserName READ drawerUserName NOTIFY accountChanged)
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY accountChanged)
    Q_PROPERTY(bool hasEntitlement READ hasEntitlement NOTIFY accountChanged)
    Q_PROPERTY(Access access READ access NOTIFY accountChanged)
    // {} or {"urgency": "soon" | "ended", "hoursLeft": n}
    Q_PROPERTY(QVariantMap expiryWarning READ expiryWarningMap NOTIFY accountChanged)

    Q_PROPERTY(QString installedVersion READ installedVersion NOTIFY updateChanged)
    // {} or {"version", "url", "sha256"}
    Q_PROPERTY(QVariantMap availableRelease READ availableReleaseMap NOTIFY updateChanged)
    Q_PROPERTY(bool installingUpdate READ installingUpdate NOTIFY updateChanged)

    Q_PROPERTY(int connectedSeconds READ connectedSeconds NOTIFY durationChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationChanged)
    Q_PROPERTY(QString downloadSpeed READ downloadSpeed NOTIFY durationChanged)
    Q_PROPERTY(QString uploadSpeed READ uploadSpeed NOTIFY durationChanged)
    Q_DISABLE_COPY_MOVE(ConnectScreenState)

public:
    enum class CatalogSource { backend, noBackend, empty, noneSupported, failed };
    Q_ENUM(CatalogSource)
    // What the backend will let this account use: every server (paid), the free ones (free
    // time left, or over: then at most at a reduced rate), or none (neither plan nor free time).
    enum class Access { unknown, paid, free, freeEnded, none };
    Q_ENUM(Access)
    enum class ExpiryUrgency { soon, ended };
    struct ExpiryWarning {
        ExpiryUrgency urgency;
        int hoursLeft;
        friend bool operator==(const ExpiryWarning &, const ExpiryWarning &) = default;
    };

    explicit ConnectScreenState(QObject *parent = nullptr);
    ~ConnectScreenState() override;

    void classBegin() override {}
    void componentComplete() override;

    // The five start-up operations, side by side. Runs once.
    Q_INVOKABLE void start();

    // --- user actions ----------------------------------------------------------------------
    Q_INVOKABLE void toggleConnection();
    // Asks the screen to open the server sheet, unless connected or busy; answers whether it did.
    Q_INVOKABLE bool showServerPicker();
    // The sheet's choice, by its row in `servers`.
    Q_INVOKABLE void selectServer(int index);
    Q_INVOKABLE void retryServerCatalog();
    Q_INVOKABLE void installUpdate();
    // After the console or the subscribe screen closes.
    Q_INVOKABLE void reloadSubscription();
    // Signs out, disposes the VPN service, then `signedOut` sends the screen to the welcome screen.
    Q_INVOKABLE void signOut();

    // --- flows (awaitable for tests) ----------------------------------------------------------
    QCoro::Task<void> _initVpnService();
    QCoro::Task<void> _requestNotificationPermission();
    QCoro::Task<void> _loadSubscription();
    QCoro::Task<void> _loadServerCatalog();
    QCoro::Task<void> _retryServerCatalog();
    QCoro::Task<void> _checkForUpdate();
    QCoro::Task<void> _installUpdate();
    QCoro::Task<void> _toggleConnection();
    QCoro::Task<void> _signOut();

    // --- pure parts ------------------------------------------------------------------------------
    [[nodiscard]] static QString _durationTextFor(qint64 seconds);
    [[nodiscard]] static QString _freeTimeLabel(const AppLocalizations &strings, const QDateTime &expiry,
                                                const QDateTime &now = QDateTime::currentDateTimeUtc());
    [[nodiscard]] static std::optional<ExpiryWarning>
    _warningFor(const std::optional<QDateTime> &expiry, const QDateTime &now = QDateTime::currentDateTimeUtc());
    [[nodiscard]] static QString _failureText(const AppLocalizations &strings,
                                              const std::optional<ConfigFailureKind> &failure);
    // What the user reads once an attempt has failed for good: the refusal's text, else the
    // engine's (a refused profile has its own), else the generic text with the engine's reason.
    [[nodiscard]] static QString _restingErrorText(const AppLocalizations &strings,
                                                   const std::optional<ConfigFailureKind> &failure,
                                                   VpnEngineFailure engineFailure, const QString &engineMessage);
    [[nodiscard]] static QString _catalogEmptyMessage(const AppLocalizations &strings, bool loaded,
                                                      ServerCatalogSource source,
                                                      const std::optional<QString> &message);
    // The inputs of the status line.
    struct ConnectionPhase {
        std::optional<VPNStage> stage;
        bool busy = false;              // a connect or an automatic retry is under way
        int retryAttempt = 0;           // 1..5 while the service retries on its own
        bool waitingForNetwork = false; // a retry waits for the network to come back
        bool resuming = false;          // the tunnel was up and openvpn is bringing it back
        bool stopping = false;          // the user asked to disconnect
    };
    [[nodiscard]] static QString _statusText(const AppLocalizations &strings, const ConnectionPhase &phase);
    // Whether the backend refuses `server` a profile for an account with this access.
    [[nodiscard]] static bool _isLocked(Access access, const VpnServerModel &server);
    // The server a new screen starts on: the first one the account may use, else the first
    // free one, else the first.
    [[nodiscard]] static std::optional<VpnServerModel> _firstChoice(Access access,
                                                                    const QList<VpnServerModel> &servers);
    // The plan name of a subscription row: the embedded plan's "name", else "plan_name".
    // Throws std::invalid_argument when either holds something other than text.
    [[nodiscard]] static std::optional<QString> _planNameOf(const QVariantMap &subscription);

    // Where reachability is read (Startup by default); replaceable for tests, which then emit
    // Startup's reachableChanged themselves.
    static void setReachabilityForTesting(std::function<bool()> reachable);

    // Where the notification permission is asked; replaceable for tests.
    struct PermissionFacility {
        std::function<QCoro::Task<bool>()> isGranted;
        std::function<QCoro::Task<bool>()> request;
    };
    static void setPermissionFacilityForTesting(PermissionFacility facility);

    // --- fields ------------------------------------------------------------------------------------
    [[nodiscard]] bool isConnected() const { return _isConnected; }
    [[nodiscard]] bool isBusy() const { return _isBusy; }
    [[nodiscard]] QString stageName() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] int retryAttempt() const { return _retryAttempt; }
    [[nodiscard]] bool serviceReachable() const { return _serviceReachable; }
    [[nodiscard]] Access access() const;
    [[nodiscard]] bool engineReportsTraffic() const;
    [[nodiscard]] QString engineError() const { return _engineError.value_or(QString()); }
    [[nodiscard]] QVariantList servers() const;
    [[nodiscard]] const QList<VpnServerModel> &serverList() const { return _servers; }
    [[nodiscard]] const std::optional<VpnServerModel> &selected() const { return _selectedServer; }
    [[nodiscard]] QVariantMap selectedServer() const;
    [[nodiscard]] bool hasSelectedServer() const { return _selectedServer.has_value(); }
    [[nodiscard]] CatalogSource catalogSource() const { return static_cast<CatalogSource>(_catalogSource); }
    [[nodiscard]] QString catalogMessage() const { return _catalogMessage.value_or(QString()); }
    [[nodiscard]] bool catalogLoaded() const { return _catalogLoaded; }
    [[nodiscard]] bool catalogRetrying() const { return _catalogRetrying; }
    [[nodiscard]] QString catalogEmptyMessage() const;
    [[nodiscard]] QString userName() const { return _userName.value_or(QString()); }
    [[nodiscard]] QString userEmail() const { return _userEmail.value_or(QString()); }
    [[nodiscard]] QString drawerUserName() const;
    [[nodiscard]] QString planLabel() const;
    [[nodiscard]] bool hasEntitlement() const { return _hasEntitlement; }
    [[nodiscard]] const std::optional<ExpiryWarning> &expiryWarning() const { return _expiryWarning; }
    [[nodiscard]] QVariantMap expiryWarningMap() const;
    [[nodiscard]] QString installedVersion() const { return _installedVersion.value_or(QString()); }
    [[nodiscard]] const std::optional<PublishedRelease> &availableRelease() const { return _availableRelease; }
    [[nodiscard]] QVariantMap availableReleaseMap() const;
    [[nodiscard]] bool installingUpdate() const { return _installingUpdate; }
    [[nodiscard]] int connectedSeconds() const { return _connectedSeconds; }
    [[nodiscard]] QString durationText() const { return _durationText; }
    [[nodiscard]] QString downloadSpeed() const { return _downloadSpeed; }
    [[nodiscard]] QString uploadSpeed() const { return _uploadSpeed; }

Q_SIGNALS:
    void connectionChanged();
    void engineErrorChanged();
    void catalogChanged();
    void reachabilityChanged();
    void selectionChanged();
    void accountChanged();
    void updateChanged();
    void durationChanged();
    // The screen opens its server sheet.
    void serverPickerRequested();
    // Signed out and the VPN service disposed: the screen replaces the stack with the welcome screen.
    void signedOut();

private:
    // What the plan line says; kept as its source so that it follows a language switch.
    struct PlanText {
        enum class Kind { pending, planName, noPlan, freeTime } kind = Kind::pending;
        QString planName;
        QDateTime expiry;
    };

    void _handleStage(VPNStage stage);
    void _handleNotice(const QString &text);
    // Takes the service's retry state; never ends a retry by itself (the stages do that).
    void _readRetryState();
    void _onReachabilityChanged();
    void _renewSelection(bool byAccess);
    void _installCallbacks();
    void _startTimer();
    void _tick();
    void _applyCatalog(const ServerCatalog &catalog);
    void _setBusy(bool busy);
    void _showError(const QString &text);
    void _notify(const QString &titleKey, const QString &body);

    bool _autoStart = true;
    bool _started = false;
    bool _ownsCallbacks = false;

    bool _isConnected = false;
    bool _isBusy = false;
    int _retryAttempt = 0;
    bool _waitingForNetwork = false;
    bool _resuming = false; // connected before; a `connecting` now is openvpn's own restart
    bool _stopping = false;
    bool _serviceReachable = true;
    bool _userChoseServer = false;
    // What the account may use, from the last subscription load (free time runs out by itself).
    enum class Grant { unknown, paid, freeTime, none } _grant = Grant::unknown;
    std::optional<VpnServerModel> _selectedServer;
    std::optional<QString> _engineError;
    QList<VpnServerModel> _servers;
    ServerCatalogSource _catalogSource = ServerCatalogSource::noBackend;
    std::optional<QString> _catalogMessage;
    bool _catalogLoaded = false;
    bool _catalogRetrying = false;
    std::optional<QString> _userName;
    std::optional<QString> _userEmail;
    PlanText _plan;
    bool _hasEntitlement = false;
    std::optional<ExpiryWarning> _expiryWarning;
    std::optional<QString> _installedVersion;
    std::optional<PublishedRelease> _availableRelease;
    bool _installingUpdate = false;
    int _connectedSeconds = 0;
    QString _durationText = QStringLiteral("00:00:00");
    QString _downloadSpeed = QStringLiteral("0.0");
    QString _uploadSpeed = QStringLiteral("0.0");
    QTimer _durationTimer;
};
