/*
 * Puts one scripted engine behind the shared VpnService, so that a QML test decides which stages
 * the service hears, and builds server list models from plain rows. The engine and the
 * reachability flag live as long as the process, so what one test sets reaches the next unless
 * dispose() runs in between.
 */
#include "test_vpn.h"

#include "await_task.h"

#include "app/startup.h"
#include "models/vpn_server_model.h"
#include "screens/connect/connect_screen_state.h"
#include "screens/connect/server_list_model.h"
#include "vpn/vpn_service.h"

#include <QDateTime>

namespace {
bool g_reachable = true;
}

TestVpn::TestVpn(QObject *parent)
    : QObject(parent)
{}

std::shared_ptr<ScriptedEngine> &TestVpn::engine()
{
    // Made on first use and then shared: the factory in install() hands the service the same
    // engine the test methods talk to.
    static std::shared_ptr<ScriptedEngine> scripted = [] {
        auto made = std::make_shared<ScriptedEngine>();
        made->stopsAtOnce = false; // a screen shows its "disconnecting" while the stop runs
        return made;
    }();
    return scripted;
}

void TestVpn::install()
{
    VpnService &vpn = VpnService::instance();
    vpn.engineFactory = [] { return engine(); };
    ConnectScreenState::setReachabilityForTesting([] { return g_reachable; });
}

void TestVpn::report(VpnStages::VPNStage stage)
{
    if (!engine()->onStage) {
        // A stage before any screen started the service would reach nobody: the test is wrong.
        if (QQmlEngine *qml = qmlEngine(this))
            qml->throwError(QStringLiteral("TestVpn.report: no screen has started the VPN service yet"));
        return;
    }
    engine()->report(stage);
}

void TestVpn::setTraffic(bool reported)
{
    engine()->traffic = reported;
    // Before the service has a stage there is nothing to repeat, and only the flag changes.
    if (const std::optional<VPNStage> stage = VpnService::instance().stage())
        report(*stage);
}

void TestVpn::tunnelUpFor(int seconds)
{
    // Cleared first, so a negative value also removes a tunnel set earlier; 90 gives one that
    // started 90 seconds ago, and 0 one that starts now.
    engine()->tunnel.reset();
    if (seconds >= 0)
        engine()->tunnel =
            RunningTunnel{QStringLiteral("tarvolix-test"), QDateTime::currentDateTimeUtc().addSecs(-seconds)};
}

void TestVpn::setReachable(bool reachable)
{
    // The flag changes before the signal, so a listener that probes again on it reads the new
    // value.
    g_reachable = reachable;
    Q_EMIT Startup::instance()->reachableChanged();
}

void TestVpn::dispose()
{
    awaitTask(VpnService::instance().dispose());
    const std::shared_ptr<ScriptedEngine> scripted = engine();
    // The engine is set not to stop at once, so the last stage is reported here, unless nobody
    // listens or the service is already disconnected.
    if (scripted->onStage && VpnService::instance().stage() != VPNStage::disconnected)
        scripted->report(VPNStage::disconnected); // the stop ends
    scripted->traffic = false;
    scripted->tunnel.reset();
    scripted->calls.clear();
    scripted->connects.clear();
    if (!g_reachable)
        setReachable(true);
}

int TestVpn::connects() const
{
    return int(engine()->connects.size());
}

ServerListModel *ServerRows::list(const QVariantList &rows)
{
    // Having a parent keeps the QML engine from taking ownership and collecting the model; it
    // lives as long as this singleton.
    auto *model = new ServerListModel(this);
    set(model, rows);
    return model;
}

void ServerRows::set(ServerListModel *model, const QVariantList &rows)
{
    // Both lists grow in the same loop, so locked[i] belongs to servers[i]; a key missing from a
    // row reads as an empty string or false.
    QList<VpnServerModel> servers;
    QList<bool> locked;
    for (const QVariant &row : rows) {
        const QVariantMap m = row.toMap();
        servers.append(
            VpnServerModel(m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("name")).toString(),
                           m.value(QStringLiteral("countryKey")).toString(), m.value(QStringLiteral("flag")).toString(),
                           m.value(QStringLiteral("isPremium")).toBool())
                .withPlace(m.value(QStringLiteral("place")).toString(), m.value(QStringLiteral("isFull")).toBool()));
        locked.append(m.value(QStringLiteral("locked")).toBool());
    }
    model->setServers(servers, locked);
}
