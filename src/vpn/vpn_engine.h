#pragma once

#include "vpn/vpn_types.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The engine talks back only through this: a stage and, with `error`, a reason for the user.
using VpnStageCallback = std::function<void(VPNStage stage, const QString &message)>;

// Why the last `error` stage happened, for the service's retry decision. Retrying the same
// attempt cannot help after a refusal: the user declined the administrator prompt, or the
// server rejected the profile's credentials (a fresh profile is needed then), or the profile
// itself was refused as unsafe to hand to openvpn.
enum class VpnEngineFailure { none, other, elevationRefused, credentialsRejected, profileRefused };

// A tunnel the engine follows: its connection name and, when known, since when it is up.
struct RunningTunnel {
    QString name;
    std::optional<QDateTime> upSince;
};

class VpnEngine {
public:
    virtual ~VpnEngine() = default;

    // Stores the callback and prepares the engine; may report stages before it returns.
    virtual QCoro::Task<void> initialize(VpnStageCallback onStage) = 0;
    // Returns once the start is handed off; the outcome arrives as stages. Ordinary failures
    // are `error` stages; an unsupported profile type throws UnsupportedProfileException.
    virtual QCoro::Task<void> connect(std::shared_ptr<const VpnProfile> profile) = 0;
    // Stops the tunnel, if any, and reports `disconnected`.
    virtual QCoro::Task<void> disconnect() = 0;
    [[nodiscard]] virtual bool reportsTraffic() const = 0;
    // The cause of the most recent `error` stage, set before that stage is reported.
    [[nodiscard]] virtual VpnEngineFailure lastFailure() const { return VpnEngineFailure::other; }
    // Looks at the tunnel now (after the machine woke): reports a drop when it has gone, and
    // answers whether it is up, being restored by the tunnel program itself, or an attempt is
    // under way.
    virtual bool recheckTunnel() { return false; }
    // Stops a tunnel program of ours that still runs after the service gave up, without a
    // stage; does nothing (and asks for no rights) when none runs.
    virtual QCoro::Task<void> stopLeftover() { co_return; }
    // Removes what the engine keeps on disk for connecting (profiles, credentials), at sign-out.
    virtual QCoro::Task<void> forgetConnectionFiles() { co_return; }
    // The tunnel that is up now, if the engine knows one (one found running at start, too).
    [[nodiscard]] virtual std::optional<RunningTunnel> runningTunnel() const { return std::nullopt; }
};
