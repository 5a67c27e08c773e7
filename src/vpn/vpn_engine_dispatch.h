#pragma once

#include "vpn/vpn_engine.h"

#include <memory>

// A new engine for the platform this program is built for.
[[nodiscard]] std::shared_ptr<VpnEngine> createVpnEngine();
