/*
 * Gives QML a stateless view of the blocking settings and the tunnel's stage. Getters and setters
 * pass straight through to the two shared services, and changes in either service come out as the
 * one changed signal.
 */
#include "screens/connect/tunnel_blocking_state.h"

#include "vpn/tunnel_blocking.h"
#include "vpn/vpn_service.h"

TunnelBlockingState::TunnelBlockingState(QObject *parent)
    : QObject(parent)
{
    connect(TunnelBlocking::instance(), &TunnelBlocking::changed, this, &TunnelBlockingState::changed);
    // blocking and gaveUp also depend on the stage, so they must be read again when it moves.
    connect(&VpnService::instance(), &VpnService::stageChanged, this, &TunnelBlockingState::changed);
}

bool TunnelBlockingState::blockOutsideTunnel() const
{
    return TunnelBlocking::instance()->blockOutsideTunnel();
}

void TunnelBlockingState::setBlockOutsideTunnel(bool on)
{
    TunnelBlocking::instance()->setBlockOutsideTunnel(on);
}

bool TunnelBlockingState::allowLocalNetwork() const
{
    return TunnelBlocking::instance()->allowLocalNetwork();
}

void TunnelBlockingState::setAllowLocalNetwork(bool on)
{
    TunnelBlocking::instance()->setAllowLocalNetwork(on);
}

bool TunnelBlockingState::blocking() const
{
    const std::optional<VPNStage> stage = VpnService::instance().stage();
    // A missing stage compares unequal to connected, so it counts as a tunnel that is not up.
    return TunnelBlocking::instance()->active() && stage != VPNStage::connected;
}

bool TunnelBlockingState::gaveUp() const
{
    const VpnService &vpn = VpnService::instance();
    const std::optional<VPNStage> stage = vpn.stage();
    // Not trying either after a start that found the firewall of an earlier run still up.
    const bool idle = (!stage || stage == VPNStage::prepare) && !vpn.isConnecting();
    const bool ended = stage == VPNStage::error || stage == VPNStage::disconnected || idle;
    // An ended stage is not enough: at error with a retry attempt of 2, this is still false.
    return blocking() && ended && !vpn.reconnectPending() && !vpn.waitingForNetwork() && vpn.retryAttempt() == 0;
}

void TunnelBlockingState::disconnect()
{
    VpnService::instance().disconnect();
}
