#pragma once

#include "vpn/vpn_types.h"

#include <QString>

#include <chrono>

enum class ReconnectDecision { retry, giveUp, exhausted, waitForNetwork };

[[nodiscard]] QString reconnectDecisionName(ReconnectDecision decision);
[[nodiscard]] QString reconnectDecisionText(ReconnectDecision decision); // "ReconnectDecision.retry"

struct ReconnectPlan {
    ReconnectDecision decision = ReconnectDecision::giveUp;
    std::chrono::milliseconds delay{0};
    int attempt = 0;

    [[nodiscard]] QString toString() const; // "ReconnectPlan(retry, delay=1s, attempt=1)"
    bool operator==(const ReconnectPlan &) const = default;
};

// Whether and when to try again after a drop. Does no timing itself: the service arms the
// timer and posts the notices. Only the user's connect arms it; each outage gets the whole
// budget: the count starts again once the tunnel is up.
class VpnReconnectPolicy final {
public:
    static constexpr int maxAttempts = 5;
    static constexpr std::chrono::milliseconds baseDelay{1000};
    static constexpr std::chrono::milliseconds maxDelay{30000};

    void onConnectRequested();
    void onUserDisconnect();
    // The tunnel came up: the next outage counts from 1 again (still armed).
    void onTunnelUp();
    // A planned retry did not run (the network went first): its attempt is not spent.
    void onRetryWithdrawn();
    [[nodiscard]] ReconnectPlan planAfterDrop(bool networkUp, VPNStage stage);
    [[nodiscard]] ReconnectPlan planAfterNetworkRestored();
    [[nodiscard]] static std::chrono::milliseconds delayFor(int attempt);

    [[nodiscard]] int attempt() const { return _attempt; }
    [[nodiscard]] bool armed() const { return _armed; }

private:
    int _attempt = 0;
    bool _armed = false;
};
