#pragma once

#include "models/vpn_server_model.h"
#include "platform/sleep_watch.h"
#include "services/config_failure.h"
#include "services/issued_config.h"
#include "vpn/vpn_connectivity.h"
#include "vpn/vpn_engine.h"
#include "vpn/vpn_reconnect_policy.h"
#include "l10n/text_key.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A call the service cannot take in its present state (connect before initialize).
class VpnStateError final : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// One initialisation shared by every caller that waits for it.
class VpnServiceInitialization final : public QObject {
    Q_OBJECT

public:
    bool done = false;
    std::exception_ptr error;

Q_SIGNALS:
    void finished();
};

// The one object through which the interface drives the VPN: it owns the engine, fetches and
// caches profiles, follows the engine's stages, reconnects after drops by the policy, and
// resumes when the network returns.
class VpnService final : public QObject {
    Q_OBJECT

public:
    using EngineFactory = std::function<std::shared_ptr<VpnEngine>()>;
    using ProfileIssuer = std::function<QCoro::Task<IssuedConfig>(QString serverId)>;
    using ConnectivitySource = std::function<std::unique_ptr<ConnectivityStream>()>;
    using SleepSource = std::function<std::unique_ptr<SleepWatch>()>;

    static constexpr auto expiryMargin = std::chrono::minutes(5);

    static VpnService &instance();
    explicit VpnService(QObject *parent = nullptr);
    ~VpnService() override;

    // Replaceable before initialize (tests): the engine, the profile issuer, the connectivity
    // feed, the sleep and wake announcements.
    EngineFactory engineFactory;
    ProfileIssuer issueProfile;
    ConnectivitySource platformConnectivity;
    SleepSource platformSleep;

    QCoro::Task<void> initialize();
    // Throws VpnStateError before initialize; everything else arrives as stages.
    QCoro::Task<void> connect(VpnServerModel server);
    void disconnect();
    QCoro::Task<void> dispose();
    // Sign-out: dispose, then the engine forgets the connection files of the account.
    QCoro::Task<void> signOut();

    [[nodiscard]] std::optional<VPNStage> stage() const { return _stage; }
    // The message that came with the last stage: the engine's reason for an `error`.
    [[nodiscard]] const QString &lastMessage() const { return _lastMessage; }
    // Why the engine reported the last `error`; none for an error of the service's own (its
    // message may then carry a backend's words).
    [[nodiscard]] VpnEngineFailure lastCause() const { return _lastCause; }
    [[nodiscard]] const std::optional<ConfigFailure> &lastFailure() const { return _lastFailure; }
    [[nodiscard]] bool isConnecting() const;
    [[nodiscard]] bool engineReportsTraffic() const;
    [[nodiscard]] bool isInitialized() const { return _initialized; }

    [[nodiscard]] static bool isExpired(const IssuedConfig &config);
    [[nodiscard]] static bool isExpired(const IssuedConfig &config, const QDateTime &nowUtc);

    // The connectivity input: a change of the network's state.
    void _handleConnectivity(bool online);
    [[nodiscard]] static bool _hasUsableTransport(const QList<ConnectionType> &types);
    [[nodiscard]] static std::unique_ptr<ConnectivityStream> _platformConnectivity();
    [[nodiscard]] static std::unique_ptr<SleepWatch> _platformSleep();
    // The sleep input: the machine goes to sleep / woke up.
    void _handleSleep();
    void _handleWake();

    // For tests and diagnostics.
    [[nodiscard]] const VpnReconnectPolicy &policy() const { return _policy; }
    [[nodiscard]] bool reconnectPending() const { return _reconnectTimer != nullptr; }
    // 1..maxAttempts while an automatic retry is scheduled, waits for the network, or runs;
    // 0 otherwise. A stage or notice signal follows every change.
    [[nodiscard]] int retryAttempt() const { return _retryAttempt; }
    [[nodiscard]] bool waitingForNetwork() const { return _waitingForNetwork; }
    // The service used up an outage's attempts and stopped, until the user connects again.
    [[nodiscard]] bool gaveUp() const { return _gaveUp; }
    [[nodiscard]] std::optional<QString> cachedServerId() const { return _cachedServerId; }
    [[nodiscard]] int consecutiveFailures() const { return _consecutiveFailures; }
    [[nodiscard]] std::shared_ptr<VpnEngine> engine() const { return _engine; }

Q_SIGNALS:
    // Every listener (the connect screen, the tray) follows the service through these: the stage
    // changed, or the retry attempt that goes with it did (the same stage again); a notice for
    // the user was posted.
    void stageChanged(VPNStage stage);
    void noticePosted(const QString &text);

private:
    QCoro::Task<void> _doInitialize();
    QCoro::Task<void> _openTunnel(VpnServerModel server);
    void _handleStage(VPNStage stage, const QString &message, VpnEngineFailure cause = VpnEngineFailure::none);
    void _reactToStage(std::optional<VPNStage> previous, VPNStage stage, VpnEngineFailure cause);
    void _scheduleReconnectAfterDrop(VPNStage stage, TextKey retryNotice);
    void _armReconnectTimer(const ReconnectPlan &plan, TextKey notice = "vpnReconnecting");
    void _resumeByPlan(const ReconnectPlan &plan);
    void _waitForNetworkInstead();
    void _stopRetrying();
    void _resetRetryAttemptByUser();
    void _cancelReconnectTimer();
    void _dropCachedProfile();
    void _watchConnectivity();
    void _watchSleep();
    void _notice(const QString &text);

    std::shared_ptr<VpnEngine> _engine;
    std::shared_ptr<VpnEngine> _pendingEngine;
    bool _initialized = false;
    std::shared_ptr<VpnServiceInitialization> _initializing;
    std::optional<VPNStage> _stage;
    QString _lastMessage;
    VpnEngineFailure _lastCause = VpnEngineFailure::none;
    VpnReconnectPolicy _policy;
    std::unique_ptr<ConnectivityStream> _connectivitySub;
    std::unique_ptr<SleepWatch> _sleepSub;
    bool _upBeforeSleep = false;
    bool _checkingAfterWake = false;
    int _retryAttempt = 0;
    // The last rejected credentials were replaced by a fresh profile; a second rejection ends it.
    bool _freshCredentialsTried = false;
    std::unique_ptr<QTimer> _reconnectTimer;
    bool _waitingForNetwork = false;
    bool _gaveUp = false;
    bool _openTunnelRunning = false;
    std::optional<VpnServerModel> _targetServer;
    bool _wantConnected = false;
    std::optional<ConfigFailure> _lastFailure;
    int _consecutiveFailures = 0;
    std::optional<IssuedConfig> _cachedConfig;
    std::optional<QString> _cachedServerId;
    bool _lastOnline = true;
};
