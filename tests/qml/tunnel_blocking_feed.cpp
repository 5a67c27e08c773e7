#include "tunnel_blocking_feed.h"

#include "feed_registry.h"
#include "vpn/tunnel_blocking.h"

TVX_QML_FEED(tunnelBlockingFeed, TunnelBlockingFeed)

void TunnelBlockingFeed::setFirewallUp(bool up)
{
    TunnelBlocking::instance()->setActive(up);
}
