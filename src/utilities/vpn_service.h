#pragma once

#include "models/vpn_server_model.h"
#include "services/config_failure.h"
#include "services/config_service.h"
#include "utilities/vpn_connectivity.h"
#include "utilities/vpn_engine.h"
#include "utilities/vpn_reconnect_policy.h"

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

signals:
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

    static constexpr auto expiryMargin = std::chrono::minutes(5);

    static VpnService &instance();
    explicit VpnService(QObject *parent = nullptr);
    ~VpnService() override;

    // Replaceable before initialize (tests): the engine, the profile issuer, the connectivity feed.
    EngineFactory engineFactory;
    ProfileIssuer issueProfile;
    ConnectivitySource platformConnectivity;

    // Filled and emptied by the connect screen.
    std::function<void(VPNStage)> onStageChanged;
    std::function<void(const QString &)> onNotice;

    QCoro::Task<void> initialize();
    // Throws VpnStateError before initialize; everything else arrives as stages.
    QCoro::Task<void> connect(VpnServerModel server);
    void disconnect();
    QCoro::Task<void> dispose();

    [[nodiscard]] std::optional<VPNStage> stage() const { return _stage; }
    // The message that came with the last stage: the engine's reason for an `error`.
    [[nodiscard]] const QString &lastMessage() const { return _lastMessage; }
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

    // For tests and diagnostics.
    [[nodiscard]] const VpnReconnectPolicy &policy() const { return _policy; }
    [[nodiscard]] bool reconnectPending() const { return _reconnectTimer != nullptr; }
    // 1..maxAttempts while an automatic retry is scheduled or running, 0 otherwise.
    [[nodiscard]] int retryAttempt() const { return reconnectPending() ? _policy.attempt() : 0; }
    [[nodiscard]] bool waitingForNetwork() const { return _waitingForNetwork; }
    [[nodiscard]] std::optional<QString> cachedServerId() const { return _cachedServerId; }
    [[nodiscard]] int consecutiveFailures() const { return _consecutiveFailures; }
    [[nodiscard]] std::shared_ptr<VpnEngine> engine() const { return _engine; }

private:
    QCoro::Task<void> _doInitialize();
    QCoro::Task<void> _openTunnel(VpnServerModel server);
    void _handleStage(VPNStage stage, const QString &message, VpnEngineFailure cause = VpnEngineFailure::none);
    void _reactToStage(std::optional<VPNStage> previous, VPNStage stage, VpnEngineFailure cause);
    void _scheduleReconnectAfterDrop(VPNStage stage);
    void _armReconnectTimer(const ReconnectPlan &plan);
    void _cancelReconnectTimer();
    void _dropCachedProfile();
    void _watchConnectivity();
    void _notice(const QString &text);

    std::shared_ptr<VpnEngine> _engine;
    std::shared_ptr<VpnEngine> _pendingEngine;
    bool _initialized = false;
    std::shared_ptr<VpnServiceInitialization> _initializing;
    std::optional<VPNStage> _stage;
    QString _lastMessage;
    VpnReconnectPolicy _policy;
    std::unique_ptr<ConnectivityStream> _connectivitySub;
    std::unique_ptr<QTimer> _reconnectTimer;
    bool _waitingForNetwork = false;
    bool _openTunnelRunning = false;
    std::optional<VpnServerModel> _targetServer;
    bool _wantConnected = false;
    std::optional<ConfigFailure> _lastFailure;
    int _consecutiveFailures = 0;
    std::optional<IssuedConfig> _cachedConfig;
    std::optional<QString> _cachedServerId;
    bool _lastOnline = true;
};
