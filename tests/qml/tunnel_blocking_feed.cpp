/*
 * Passes a test's firewall state to the shared TunnelBlocking instance.
 */
#include "tunnel_blocking_feed.h"

#include "vpn/tunnel_blocking.h"

void TunnelBlockingFeed::setFirewallUp(bool up)
{
    TunnelBlocking::instance()->setActive(up);
}
