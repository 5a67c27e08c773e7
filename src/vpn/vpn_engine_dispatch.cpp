#include "vpn/vpn_engine_dispatch.h"

#include "platform/vpn_platform.h"
#include "vpn/vpn_engine_macos.h"

std::shared_ptr<VpnEngine> createVpnEngine()
{
    // One engine; the platform layer supplies what differs between macOS and Linux.
    return std::make_shared<MacOsVpnEngine>(VpnPlatform::current());
}
