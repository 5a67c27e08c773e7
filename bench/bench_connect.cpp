// Time from a connect to `connected` against the development service's real OpenVPN server,
// split into the profile request (register_device + vpn-config), the engine's file writes (up
// to the first stage of the start: `authorizing`, or `connecting` when no prompt is shown), the privileged start (the start command returning) and detection (until
// `connected`: openvpn's handshake plus the engine noticing the log line). Needs root and
// /dev/net/tun; prints figures and asserts nothing.
#include "netns_lab.h"
#include "vpn/vpn_engine_macos.h"
#include "await_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 12;

struct Run {
    double profile = 0, files = 0, start = 0, detection = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

QCoro::Task<std::optional<Run>> once(TunnelLab &lab, MacOsVpnEngine &engine, qint64 &authorizingAt, qint64 &connectedAt,
                                     QElapsedTimer &clock)
{
    authorizingAt = connectedAt = -1;
    Run run;
    const qint64 t0 = clock.nsecsElapsed();
    const IssuedConfig issued = co_await ConfigService::issue(QStringLiteral("hk-1"));
    const qint64 t1 = clock.nsecsElapsed();
    co_await engine.connect(
        std::make_shared<OpenVpnProfile>(issued.serverId, issued.config, issued.username, issued.password));
    const qint64 t2 = clock.nsecsElapsed();
    while (connectedAt < 0 && clock.nsecsElapsed() - t2 < 30'000'000'000)
        co_await QCoro::sleepFor(1ms);
    if (connectedAt < 0 || authorizingAt < 0)
        co_return std::nullopt;
    run.profile = (t1 - t0) / 1e6;
    run.files = (authorizingAt - t1) / 1e6;
    run.start = (t2 - authorizingAt) / 1e6;
    run.detection = (connectedAt - t2) / 1e6;
    co_await engine.disconnect();
    (void)lab;
    co_return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty()) {
        std::printf("bench_connect skipped: %s\n", qPrintable(missing));
        return 0;
    }
    TunnelLab lab;
    if (!lab.problem().isEmpty()) {
        std::printf("bench_connect: %s\n", qPrintable(lab.problem()));
        return 1;
    }
    MacOsVpnEngine engine(lab.platform());
    QElapsedTimer clock;
    clock.start();
    qint64 authorizingAt = -1, connectedAt = -1;
    awaitTask(engine.initialize([&](VPNStage stage, const QString &) {
        if ((stage == VPNStage::authorizing || stage == VPNStage::connecting) && authorizingAt < 0)
            authorizingAt = clock.nsecsElapsed();
        else if (stage == VPNStage::connected)
            connectedAt = clock.nsecsElapsed();
    }));
    QList<double> profile, files, start, detection, total;
    for (int i = 0; i < kRuns; ++i) {
        const std::optional<Run> run = awaitTask(once(lab, engine, authorizingAt, connectedAt, clock));
        if (!run)
            continue;
        profile << run->profile;
        files << run->files;
        start << run->start;
        detection << run->detection;
        total << run->profile + run->files + run->start + run->detection;
    }
    std::printf("connect -> connected against the local OpenVPN server, %lld runs, median ms\n",
                qlonglong(total.size()));
    std::printf("  profile request   %8.1f\n", median(profile));
    std::printf("  file writes       %8.1f\n", median(files));
    std::printf("  privileged start  %8.1f\n", median(start));
    std::printf("  detection         %8.1f\n", median(detection));
    std::printf("  total             %8.1f\n", median(total));
    return 0;
}
