#pragma once

#include "screens/connect/plan_status.h"
#include "screens/connect/server_selection.h"
#include "screens/connect/update_offer.h"
#include "screens/screen_guard.h"
#include "services/config_failure.h"
#include "vpn/vpn_engine.h"
#include "vpn/vpn_types.h"

#include <QDateTime>
#include <QQmlParserStatus>
#include <QTimer>
#include <QCoroTask>

#include <functional>
#include <optional>

class AppLocalizations;

// The connect screen's fields and flows: the VPN service's stages, the connect button, the
// connection's time and sign-out. The catalog and the choice, the plan and the update offer
// are its parts. QML draws them.
class ConnectScreenState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // Off in tools and tests that start the flows themselves.
    Q_PROPERTY(bool autoStart MEMBER _autoStart FINAL)

    Q_PROPERTY(ServerSelection *selection READ selection CONSTANT FINAL)
    Q_PROPERTY(PlanStatus *plan READ plan CONSTANT FINAL)
    Q_PROPERTY(UpdateOffer *update READ update CONSTANT FINAL)

    Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectionChanged FINAL)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY connectionChanged FINAL)
    Q_PROPERTY(View view READ view NOTIFY connectionChanged FINAL)
    // The VPN service's stage (VPNStage.Connected); hasStage is false before its first stage,
    // and stage then reads unknown.
    Q_PROPERTY(bool hasStage READ hasStage NOTIFY connectionChanged FINAL)
    Q_PROPERTY(VpnStages::VPNStage stage READ stageOrUnknown NOTIFY connectionChanged FINAL)
    // What the status line says: the stage, read with what the screen knows around it (a
    // connect whose profile is still being fetched, an automatic retry, a tunnel coming back).
    Q_PROPERTY(QString statusText READ statusText NOTIFY connectionChanged FINAL)
    // 1..5 while the service retries on its own, else 0.
    Q_PROPERTY(int retryAttempt READ retryAttempt NOTIFY connectionChanged FINAL)
    Q_PROPERTY(bool engineReportsTraffic READ engineReportsTraffic NOTIFY connectionChanged FINAL)
    Q_PROPERTY(QString engineError READ engineError NOTIFY engineErrorChanged FINAL)
    // After the service gave up, or an attempt failed for good: why, and that connecting again
    // retries. Empty otherwise.
    Q_PROPERTY(QString restingReason READ restingReason NOTIFY connectionChanged FINAL)
    // False while no control-plane endpoint answers; the screen says so and recovers by itself.
    Q_PROPERTY(bool serviceReachable READ serviceReachable NOTIFY reachabilityChanged FINAL)

    Q_PROPERTY(int connectedSeconds READ connectedSeconds NOTIFY durationChanged FINAL)
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationChanged FINAL)
    Q_PROPERTY(QString downloadSpeed READ downloadSpeed NOTIFY durationChanged FINAL)
    Q_PROPERTY(QString uploadSpeed READ uploadSpeed NOTIFY durationChanged FINAL)
    Q_DISABLE_COPY_MOVE(ConnectScreenState)

public:
    // What the button and the colours show.
    enum class View { Idle, Busy, Connected };
    Q_ENUM(View)

    // The one screen that follows the VPN service now (the newest started), if any.
    [[nodiscard]] static ConnectScreenState *follower();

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
    // Signs out, disposes the VPN service, then `signedOut` sends the screen to the welcome screen.
    Q_INVOKABLE void signOut();
    // True while `message` carries word of the connection (a retry, its end, a failure): a
    // later one of these replaces it on screen. Read it in the message handler.
    [[nodiscard]] Q_INVOKABLE bool speaksOfConnection() const { return _speakingOfConnection; }

    // --- flows (awaitable for tests) ----------------------------------------------------------
    QCoro::Task<void> _initVpnService();
    QCoro::Task<void> _requestNotificationPermission();
    QCoro::Task<void> _toggleConnection();
    QCoro::Task<void> _signOut();

    // --- pure parts ------------------------------------------------------------------------------
    [[nodiscard]] static QString _durationTextFor(qint64 seconds);
    [[nodiscard]] static QString _failureText(const AppLocalizations &strings,
                                              const std::optional<ConfigFailureKind> &failure);
    // What the user reads once an attempt has failed for good: the refusal's text, else the
    // engine's (a refused profile has its own), else the generic text with the engine's reason.
    [[nodiscard]] static QString _restingErrorText(const AppLocalizations &strings,
                                                   const std::optional<ConfigFailureKind> &failure,
                                                   VpnEngineFailure engineFailure, const QString &engineMessage);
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

    // Where reachability is read (Startup by default); replaceable for tests, which then emit
    // Startup's reachableChanged themselves.
    static void setReachabilityForTesting(std::function<bool()> reachable);

    // Where the notification permission is asked; replaceable for tests.
    struct PermissionFacility {
        std::function<QCoro::Task<bool>()> isGranted;
        std::function<QCoro::Task<bool>()> request;
    };
    static void setPermissionFacilityForTesting(PermissionFacility facility);

    // --- parts and fields ----------------------------------------------------------------------------
    [[nodiscard]] ServerSelection *selection() { return &_selection; }
    [[nodiscard]] PlanStatus *plan() { return &_plan; }
    [[nodiscard]] UpdateOffer *update() { return &_update; }

    [[nodiscard]] bool isConnected() const { return _isConnected; }
    [[nodiscard]] bool isBusy() const { return _isBusy; }
    [[nodiscard]] View view() const;
    // The VPN service's stage; none before its first.
    [[nodiscard]] std::optional<VPNStage> stage() const { return _currentStage(); }
    [[nodiscard]] bool hasStage() const { return stage().has_value(); }
    [[nodiscard]] VPNStage stageOrUnknown() const { return stage().value_or(VPNStage::unknown); }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] int retryAttempt() const { return _retryAttempt; }
    [[nodiscard]] bool serviceReachable() const { return _serviceReachable; }
    [[nodiscard]] bool engineReportsTraffic() const;
    [[nodiscard]] QString engineError() const { return _engineError.value_or(QString()); }
    [[nodiscard]] QString restingReason() const;
    [[nodiscard]] int connectedSeconds() const { return _connectedSeconds; }
    [[nodiscard]] QString durationText() const { return _durationText; }
    [[nodiscard]] QString downloadSpeed() const { return _downloadSpeed; }
    [[nodiscard]] QString uploadSpeed() const { return _uploadSpeed; }

Q_SIGNALS:
    void connectionChanged();
    void engineErrorChanged();
    void reachabilityChanged();
    void durationChanged();
    // The attempts the notices spoke of are over (the tunnel is up, or the user stopped it):
    // notices still waiting to be shown would be stale.
    void connectionNoticesOver();
    // The screen opens its server sheet.
    void serverPickerRequested();
    // Signed out and the VPN service disposed: the screen replaces the stack with the welcome screen.
    void signedOut();

private:
    [[nodiscard]] std::optional<VPNStage> _currentStage() const;
    void _handleStage(VPNStage stage);
    void _handleNotice(const QString &text);
    // Takes the service's retry state; never ends a retry by itself (the stages do that).
    void _readRetryState();
    void _onReachabilityChanged();
    // This screen follows the service's signals; the screen that followed before lets go.
    void _follow();
    void _unfollow();
    // Counts from `since` (a tunnel found up at start), else from now.
    void _startTimer(std::optional<QDateTime> since = std::nullopt);
    void _tick();
    void _setBusy(bool busy);
    void _showError(const QString &text);
    void _sayOfConnection(const QString &text, MessageStyle style);
    void _notify(const QString &titleKey, const QString &body);

    bool _autoStart = true;
    bool _started = false;
    QList<QMetaObject::Connection> _following;

    PlanStatus _plan;
    ServerSelection _selection;
    UpdateOffer _update;

    bool _isConnected = false;
    bool _isBusy = false;
    int _retryAttempt = 0;
    bool _waitingForNetwork = false;
    bool _resuming = false; // connected before; a `connecting` now is openvpn's own restart
    bool _stopping = false;
    bool _speakingOfConnection = false;
    // What the last failed attempt ended with (read out in the interface language of the moment).
    struct RestingFailure {
        std::optional<ConfigFailureKind> kind;
        VpnEngineFailure cause = VpnEngineFailure::none;
        QString message;
    };
    std::optional<RestingFailure> _restingFailure;
    bool _serviceReachable = true;
    std::optional<QString> _engineError;
    int _connectedSeconds = 0;
    QDateTime _connectedSince; // UTC; invalid while not connected
    QString _durationText = QStringLiteral("00:00:00");
    QString _downloadSpeed = QStringLiteral("0.0");
    QString _uploadSpeed = QStringLiteral("0.0");
    QTimer _durationTimer;
};
