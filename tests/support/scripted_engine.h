#pragma once

#include "vpn/vpn_engine.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

// An engine that does what the test says: it records every call, reports `prepare` when set up
// (`connected` when it finds `tunnel` up) and `authorizing` or `disconnected` when asked to
// connect or disconnect, and any other stage only when the test reports it.
class ScriptedEngine final : public VpnEngine {
public:
    VpnStageCallback onStage;
    QStringList calls;                                 // "connect <profile id>", "disconnect"
    QList<std::shared_ptr<const VpnProfile>> connects; // every profile it was handed
    bool traffic = false;
    QString initFailure;           // non-empty: initialize throws this
    bool throwUnsupported = false; // connect throws UnsupportedProfileException
    VpnEngineFailure failure = VpnEngineFailure::other;
    // What recheckTunnel finds: the tunnel still there, or gone (reported as a drop).
    bool tunnelAlive = true;
    int leftoverStops = 0;
    // False: a disconnect reports nothing, as openvpn's stop takes its time; the test reports
    // `disconnected`.
    bool stopsAtOnce = true;
    // A tunnel already up when the engine is set up (left by an earlier run).
    std::optional<RunningTunnel> tunnel;

    QCoro::Task<void> initialize(VpnStageCallback callback) override;
    QCoro::Task<void> connect(std::shared_ptr<const VpnProfile> profile) override;
    QCoro::Task<void> disconnect() override;
    [[nodiscard]] bool reportsTraffic() const override { return traffic; }
    [[nodiscard]] VpnEngineFailure lastFailure() const override { return failure; }
    QCoro::Task<void> stopLeftover() override;
    bool recheckTunnel() override;
    [[nodiscard]] std::optional<RunningTunnel> runningTunnel() const override { return tunnel; }

    void report(VPNStage stage, const QString &message = {}) { onStage(stage, message); }
    // An `error` stage with its cause.
    void fail(VpnEngineFailure cause, const QString &message);
    [[nodiscard]] int disconnects() const { return int(calls.count(QStringLiteral("disconnect"))); }
};
