// What a connect costs beyond openvpn's own handshake. Against the development service's real
// OpenVPN server, interleaved in one run: the same openvpn binary started directly on the files
// the engine wrote, then the client through one VpnService as the app drives it: the user's
// connect (which always requests a new profile), a drop it reconnects on its cached profile, and
// the disconnect. Failed runs are counted, never dropped. Needs root and /dev/net/tun; prints
// figures and asserts nothing. TVX_BENCH_ROUNDS sets the number of rounds (10).
#include "await_task.h"
#include "core/wait_within.h"
#include "netns_lab.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoroTask>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr auto kConnectLimit = std::chrono::milliseconds(kConnectLimitMs);
constexpr auto kStopLimit = 10s;
// How often a wait for openvpn's output also looks whether the process is still there.
constexpr auto kAliveCheck = 250ms;

// One start and stop: milliseconds to up and to down, each empty when that part failed.
struct Timing {
    std::optional<double> up;
    std::optional<double> down;
};

struct Series {
    QList<double> ms;
    int failed = 0;

    void add(std::optional<double> value)
    {
        if (value)
            ms << *value;
        else
            ++failed;
    }
};

double quantile(const QList<double> &sorted, double q)
{
    const double at = q * double(sorted.size() - 1);
    const auto low = qsizetype(at);
    const qsizetype high = std::min(low + 1, sorted.size() - 1);
    return sorted.at(low) + (at - double(low)) * (sorted.at(high) - sorted.at(low));
}

void printRow(const char *name, const Series &series)
{
    QList<double> sorted = series.ms;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.isEmpty()) {
        std::printf("  %-30s %4d %6d %s\n", name, 0, series.failed, "      (no successful run)");
        return;
    }
    std::printf("  %-30s %4lld %6d %9.1f %9.1f %9.1f %9.1f %9.1f\n", name, qlonglong(sorted.size()), series.failed,
                sorted.first(), quantile(sorted, 0.25), quantile(sorted, 0.5), quantile(sorted, 0.75), sorted.last());
}

void printHeader(const char *title)
{
    std::printf("\n%s\n  %-30s %4s %6s %9s %9s %9s %9s %9s\n", title, "", "ok", "failed", "min", "q1", "median", "q3",
                "max");
}

int roundsFromEnvironment()
{
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("TVX_BENCH_ROUNDS", &ok);
    return ok && rounds > 0 ? rounds : 10;
}

double msBetween(qint64 startNs, qint64 endNs)
{
    return double(endNs - startNs) / 1e6;
}

// Follows one VpnService's stages with the time each was reached.
class StageClock {
public:
    explicit StageClock(const QElapsedTimer &clock)
        : _clock(clock)
    {}

    void attach(VpnService &service)
    {
        QObject::connect(&service, &VpnService::stageChanged, &service,
                         [this](VPNStage stage) { _at[stage] = _clock.nsecsElapsed(); });
    }
    void reset() { _at.clear(); }
    [[nodiscard]] std::optional<qint64> at(VPNStage stage) const
    {
        const auto found = _at.find(stage);
        return found == _at.end() ? std::nullopt : std::optional<qint64>(found->second);
    }

private:
    const QElapsedTimer &_clock;
    std::map<VPNStage, qint64> _at;
};

// Waits until the service shows `stage`; false after the limit or, waiting for `connected`, at `error`.
QCoro::Task<bool> reach(VpnService &service, VPNStage stage, std::chrono::milliseconds limit)
{
    QElapsedTimer waited;
    waited.start();
    while (service.stage() != stage) {
        if (stage == VPNStage::connected && service.stage() == VPNStage::error)
            co_return false;
        const auto left = limit - std::chrono::milliseconds(waited.elapsed());
        if (left <= 0ms)
            co_return false;
        const bool changed = co_await waitWithin(&service, &VpnService::stageChanged, left);
        (void)changed; // the loop looks at the stage either way
    }
    co_return true;
}

// The files root ran openvpn on, copied while the tunnel is up (root removes its copy of the
// credentials when the tunnel ends).
struct EngineFiles {
    QString openvpn;
    QString config;
    std::shared_ptr<QTemporaryDir> dir;
};

std::optional<EngineFiles> engineFiles(const VpnService &service)
{
    const auto engine = std::dynamic_pointer_cast<MacOsVpnEngine>(service.engine());
    if (!engine || !engine->install() || engine->activeName().isEmpty())
        return std::nullopt;
    const QString run = engine->install()->logDir + QLatin1Char('/') + engine->activeName();
    auto dir = std::make_shared<QTemporaryDir>();
    const QString auth = dir->filePath(QStringLiteral("bench.auth"));
    QFile config(run + QStringLiteral(".ovpn"));
    if (!dir->isValid() || !QFile::copy(run + QStringLiteral(".auth"), auth) || !config.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(config.readAll());
    text.replace(run + QStringLiteral(".auth"), auth);
    QFile copy(dir->filePath(QStringLiteral("bench.ovpn")));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(text.toUtf8()) < 0)
        return std::nullopt;
    return EngineFiles{engine->install()->openvpnPath, copy.fileName(), dir};
}

// One round of the client, in milliseconds; each empty when that part failed.
struct ClientRound {
    std::optional<double> firstUp;      // connect -> `connected`, with the profile request
    std::optional<double> firstPrepare; // connect -> `connecting`: the profile request and the files
    std::optional<double> firstEngine;  // the engine's `connecting` -> `connected` of that connect
    std::optional<double> cachedUp;     // the reconnect's `connecting` -> `connected`, cached profile
    std::optional<double> cachedDrop;   // drop -> `connected`, with the policy's delay
    std::optional<double> down;         // disconnect -> `disconnected`
    std::optional<EngineFiles> files;
};

std::optional<double> span(const StageClock &stages, VPNStage from, VPNStage to)
{
    const std::optional<qint64> start = stages.at(from), end = stages.at(to);
    return start && end ? std::optional<double>(msBetween(*start, *end)) : std::nullopt;
}

// A user's connect (which always requests a new profile), a drop (the engine's openvpn is
// killed) that the service reconnects on its cached profile, then the user's disconnect.
QCoro::Task<ClientRound> clientOnce(const TunnelLab &lab, VpnService &service, StageClock &stages,
                                    const QElapsedTimer &clock)
{
    ClientRound round;
    stages.reset();
    const qint64 start = clock.nsecsElapsed();
    co_await service.connect(labServer());
    const bool up = co_await reach(service, VPNStage::connected, kConnectLimit);
    if (up) {
        round.firstUp = msBetween(start, *stages.at(VPNStage::connected));
        if (const std::optional<qint64> connecting = stages.at(VPNStage::connecting))
            round.firstPrepare = msBetween(start, *connecting);
        round.firstEngine = span(stages, VPNStage::connecting, VPNStage::connected);
        round.files = engineFiles(service);
        const QList<qint64> running = lab.clientOpenVpns();
        if (running.size() == 1) {
            stages.reset();
            ::kill(pid_t(running.first()), SIGKILL);
            const bool dropped = co_await reach(service, VPNStage::disconnected, kStopLimit);
            const std::optional<qint64> dropAt = stages.at(VPNStage::disconnected);
            bool back = false;
            if (dropped) {
                const bool reconnected = co_await reach(service, VPNStage::connected, kConnectLimit);
                back = reconnected;
            }
            if (back && dropAt) {
                round.cachedUp = span(stages, VPNStage::connecting, VPNStage::connected);
                round.cachedDrop = msBetween(*dropAt, *stages.at(VPNStage::connected));
            }
        }
    }
    stages.reset();
    const qint64 stop = clock.nsecsElapsed();
    service.disconnect();
    const bool down = co_await reach(service, VPNStage::disconnected, kStopLimit);
    if (down && stages.at(VPNStage::disconnected))
        round.down = msBetween(stop, *stages.at(VPNStage::disconnected));
    co_return round;
}

// openvpn by itself in the client namespace on the engine's files and with the options the
// engine adds, in the foreground: start -> "Initialization Sequence Completed" on its output,
// then SIGTERM -> exit. Always leaves the process ended.
QCoro::Task<Timing> aloneOnce(const TunnelLab &lab, const EngineFiles &files, const QElapsedTimer &clock)
{
    Timing timing;
    QStringList command = lab.platform().commandPrefix;
    command << files.openvpn << QStringLiteral("--config") << files.config << OpenVpnMacInstall::openVpnOptions();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(command.takeFirst());
    process.setArguments(command);

    const qint64 start = clock.nsecsElapsed();
    process.start();
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (process.state() != QProcess::NotRunning && std::chrono::milliseconds(waited.elapsed()) < kConnectLimit) {
        const bool more = co_await waitWithin(&process, &QProcess::readyReadStandardOutput, kAliveCheck);
        if (!more)
            continue;
        output += process.readAllStandardOutput();
        if (output.contains("Initialization Sequence Completed")) {
            timing.up = msBetween(start, clock.nsecsElapsed());
            break;
        }
    }
    if (!timing.up)
        std::printf("  openvpn alone did not come up; its last output:\n%s\n", output.right(600).constData());

    const qint64 stop = clock.nsecsElapsed();
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        const bool ended = co_await waitWithin(&process, &QProcess::finished, kStopLimit);
        if (ended)
            timing.down = msBetween(stop, clock.nsecsElapsed());
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        const bool killed = co_await waitWithin(&process, &QProcess::finished, kStopLimit);
        (void)killed;
    }
    co_return timing;
}

std::unique_ptr<VpnService> freshService(const TunnelLab &lab, StageClock &stages)
{
    auto service = std::make_unique<VpnService>();
    const VpnPlatform platform = lab.platform();
    service->engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
    stages.attach(*service);
    awaitTask(service->initialize());
    return service;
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
    const int rounds = roundsFromEnvironment();
    QElapsedTimer clock;
    clock.start();
    StageClock stages(clock);

    Series aloneUp, aloneDown, firstUp, firstPrepare, firstEngine, cachedUp, cachedDrop, clientDown, firstOverhead,
        engineOverhead, cachedOverhead;
    int firstFetches = 0, cachedFetches = 0;
    std::optional<EngineFiles> files;
    const auto difference = [](std::optional<double> client, std::optional<double> openvpn) -> std::optional<double> {
        if (!client || !openvpn)
            return std::nullopt;
        return *client - *openvpn;
    };

    std::printf("bench_connect: %d rounds of (openvpn alone, client: connect, drop and reconnect, disconnect)\n",
                rounds);
    std::unique_ptr<VpnService> service = freshService(lab, stages);
    for (int round = 0; round <= rounds; ++round) {
        // Round 0 only lets the engine write its files for the first openvpn alone.
        std::optional<double> alone;
        if (round > 0) {
            Timing timing;
            if (files)
                timing = awaitTask(aloneOnce(lab, *files, clock));
            aloneUp.add(timing.up);
            aloneDown.add(timing.down);
            alone = timing.up;
            if (const qsizetype left = lab.clientOpenVpns().size(); left > 0) {
                std::printf("  round %d: %lld openvpn still running after openvpn alone; ending them\n", round,
                            qlonglong(left));
                lab.clean();
            }
        }

        const int callsBefore = lab.vpnConfigCalls();
        const ClientRound client = awaitTask(clientOnce(lab, *service, stages, clock));
        const int calls = lab.vpnConfigCalls() - callsBefore;
        if (client.files)
            files = client.files;
        if (round == 0)
            continue;
        // The first connect asks for one profile; whatever more is the reconnect's.
        firstFetches += std::min(calls, 1);
        cachedFetches += std::max(calls - 1, 0);
        firstUp.add(client.firstUp);
        firstPrepare.add(client.firstPrepare);
        firstEngine.add(client.firstEngine);
        cachedUp.add(client.cachedUp);
        cachedDrop.add(client.cachedDrop);
        clientDown.add(client.down);
        firstOverhead.add(difference(client.firstUp, alone));
        engineOverhead.add(difference(client.firstEngine, alone));
        cachedOverhead.add(difference(client.cachedUp, alone));
        if (const qsizetype left = lab.clientOpenVpns().size(); left > 0) {
            std::printf("  round %d: %lld openvpn still running after the disconnect; ending them\n", round,
                        qlonglong(left));
            lab.clean();
        }
        std::printf("  round %d of %d done\n", round, rounds);
        std::fflush(stdout);
    }
    awaitTask(service->dispose());
    service.reset();

    printHeader("connect, ms");
    printRow("openvpn alone: start -> up", aloneUp);
    printRow("client connect -> connected", firstUp);
    printRow("  connect -> connecting", firstPrepare);
    printRow("  connecting -> connected", firstEngine);
    printRow("client reconnect, cached", cachedUp);
    printRow("  drop -> connected", cachedDrop);
    printHeader("client - openvpn alone, ms, per round");
    printRow("connect -> connected", firstOverhead);
    printRow("  connecting -> connected", engineOverhead);
    printRow("reconnect, cached", cachedOverhead);
    printHeader("stop, ms");
    printRow("openvpn alone: SIGTERM -> exit", aloneDown);
    printRow("client disconnect", clientDown);
    std::printf("\nvpn-config requests: %d in %d user connects, %d in %d reconnects on the cached profile\n",
                firstFetches, rounds, cachedFetches, rounds);
    const qsizetype left = lab.clientOpenVpns().size();
    std::printf("openvpn processes left running at the end: %lld\n", qlonglong(left));
    lab.clean();
    return 0;
}
