#pragma once

#include "vpn/tunnel_guard.h"

#include <QObject>

// The user's choices about traffic outside the tunnel (kept in the preferences) and whether
// the engine's firewall blocks it right now. One instance for the run; the engine sets
// `active`, the interface reads it.
class TunnelBlocking final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TunnelBlocking)

public:
    static constexpr auto blockKey = "vpn/blockOutsideTunnel";
    static constexpr auto allowLanKey = "vpn/allowLocalNetwork";

    [[nodiscard]] static TunnelBlocking *instance();

    // On unless the user turned it off.
    [[nodiscard]] bool blockOutsideTunnel() const;
    void setBlockOutsideTunnel(bool on);
    // Off unless the user turned it on.
    [[nodiscard]] bool allowLocalNetwork() const;
    void setAllowLocalNetwork(bool on);

    // The firewall the engine set is in place (from its start command to its stop command).
    [[nodiscard]] bool active() const { return _active; }
    void setActive(bool active);

    // The options of the next start command, with the servers it dials.
    [[nodiscard]] TunnelGuardOptions options(const QList<TunnelEndpoint> &servers) const;

Q_SIGNALS:
    void changed();

private:
    TunnelBlocking() = default;
    bool _active = false;
};
