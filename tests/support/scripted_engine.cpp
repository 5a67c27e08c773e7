/*
 * Records calls in public members and reports stages synchronously through onStage, which
 * initialize() must store first. QCoro tasks start at the call, but an exception thrown inside one
 * surfaces when it is awaited.
 */
#include "scripted_engine.h"

#include <stdexcept>

QCoro::Task<void> ScriptedEngine::initialize(VpnStageCallback callback)
{
    if (!initFailure.isEmpty())
        throw std::runtime_error(initFailure.toStdString());
    onStage = std::move(callback);
    onStage(tunnel ? VPNStage::connected : VPNStage::prepare, {});
    co_return;
}

QCoro::Task<void> ScriptedEngine::connect(std::shared_ptr<const VpnProfile> profile)
{
    // A refused profile enters neither calls nor connects.
    if (throwUnsupported)
        throw UnsupportedProfileException(QStringLiteral("ScriptedEngine"), profile);
    calls << QStringLiteral("connect ") + profile->id();
    connects << profile;
    onStage(VPNStage::authorizing, {});
    co_return;
}

QCoro::Task<void> ScriptedEngine::disconnect()
{
    calls << QStringLiteral("disconnect");
    // Cleared before the report, so a callback that asks runningTunnel() already finds none.
    tunnel.reset();
    if (stopsAtOnce)
        onStage(VPNStage::disconnected, {});
    co_return;
}

QCoro::Task<void> ScriptedEngine::stopLeftover()
{
    ++leftoverStops;
    co_return;
}

bool ScriptedEngine::recheckTunnel()
{
    if (!tunnelAlive)
        onStage(VPNStage::disconnected, {});
    return tunnelAlive;
}

void ScriptedEngine::fail(VpnEngineFailure cause, const QString &message)
{
    // Set before the report, so the callback can read the cause through lastFailure().
    failure = cause;
    onStage(VPNStage::error, message);
}
