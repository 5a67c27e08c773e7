/*
 * Decides whether a dropped tunnel gets another attempt, and after how long, from two pieces of
 * state: whether it is armed and how many attempts are spent. Each planned retry adds one to the
 * count, which goes back to zero when the tunnel comes up. A spent budget, or a stage that is no
 * drop, disarms it, and its plans then say giveUp until the user connects again.
 */
#include "vpn/vpn_reconnect_policy.h"

#include <algorithm>

QString reconnectDecisionName(ReconnectDecision decision)
{
    switch (decision) {
    case ReconnectDecision::retry:
        return QStringLiteral("retry");
    case ReconnectDecision::giveUp:
        return QStringLiteral("giveUp");
    case ReconnectDecision::exhausted:
        return QStringLiteral("exhausted");
    case ReconnectDecision::waitForNetwork:
        return QStringLiteral("waitForNetwork");
    }
    return QStringLiteral("giveUp");
}

QString reconnectDecisionText(ReconnectDecision decision)
{
    return QStringLiteral("ReconnectDecision.") + reconnectDecisionName(decision);
}

QString ReconnectPlan::toString() const
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
    return QStringLiteral("ReconnectPlan(%1, delay=%2s, attempt=%3)")
        .arg(reconnectDecisionName(decision))
        .arg(seconds)
        .arg(attempt);
}

void VpnReconnectPolicy::onConnectRequested()
{
    _armed = true;
    _attempt = 0;
}

void VpnReconnectPolicy::onUserDisconnect()
{
    _armed = false;
    _attempt = 0;
}

void VpnReconnectPolicy::onTunnelUp()
{
    _attempt = 0;
}

void VpnReconnectPolicy::onRetryWithdrawn()
{
    if (_attempt > 0)
        --_attempt;
}

// Doubles from baseDelay: attempts 1 to 5 wait 1, 2, 4, 8 and 16 s; attempt 6 would come to 32 s
// and is cut to 30 s.
std::chrono::milliseconds VpnReconnectPolicy::delayFor(int attempt)
{
    if (attempt < 1)
        return std::chrono::milliseconds{0};
    const int shift = attempt - 1;
    if (shift >= 64)
        return std::chrono::milliseconds{0};
    // Past 2^31 the limit has long been reached; avoid overflowing the multiplication.
    if (shift >= 31)
        return maxDelay;
    const long long ms = baseDelay.count() * (1LL << shift);
    return std::chrono::milliseconds{std::min<long long>(ms, maxDelay.count())};
}

ReconnectPlan VpnReconnectPolicy::planAfterDrop(bool networkUp, VPNStage stage)
{
    if (!_armed)
        return {};
    if (!isDropStage(stage)) {
        _armed = false;
        return {};
    }
    if (_attempt >= maxAttempts) {
        _armed = false;
        return {ReconnectDecision::exhausted, std::chrono::milliseconds{0}, 0};
    }
    if (networkUp) {
        ++_attempt;
        return {ReconnectDecision::retry, delayFor(_attempt), _attempt};
    }
    // Names the coming attempt without counting it. planAfterNetworkRestored does the counting, so
    // time spent offline uses none of the budget.
    return {ReconnectDecision::waitForNetwork, std::chrono::milliseconds{0}, _attempt + 1};
}

ReconnectPlan VpnReconnectPolicy::planAfterNetworkRestored()
{
    if (!_armed)
        return {};
    if (_attempt >= maxAttempts) {
        _armed = false;
        return {ReconnectDecision::exhausted, std::chrono::milliseconds{0}, 0};
    }
    ++_attempt;
    return {ReconnectDecision::retry, std::chrono::milliseconds{0}, _attempt};
}
