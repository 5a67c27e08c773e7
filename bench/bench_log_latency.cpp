// How long after openvpn writes "Initialization Sequence Completed" the engine reports
// `connected`: following the log with the file watcher, against the 700 ms poll alone.
// The engine runs its real start and stop commands (plain /bin/sh, so no prompt) on a stand-in
// openvpn that only writes its pid and waits (bound over /usr/sbin/openvpn in a mount namespace
// of this program's own: root runs openvpn only from where a package puts it); this program
// writes the log lines itself so it knows the moment each one lands. Needs root. Prints
// figures; asserts nothing.
#include "vpn/vpn_engine_macos.h"
#include "await_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QCoroTask>
#include <QCoroTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int kLines = 60;

const char *kStandIn = R"SH(#!/bin/sh
# openvpn stand-in: "--writepid FILE --daemon" leaves a process named openvpn behind.
while [ $# -gt 0 ]; do
  case "$1" in --writepid) pidfile="$2"; shift ;; esac
  shift
done
( while :; do sleep 1; done ) >/dev/null 2>&1 &
echo $! > "$pidfile"
)SH";

struct Figures {
    double median = 0, p95 = 0, max = 0;
};

Figures figures(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return {};
    const auto at = [&](double q) {
        return ms.at(std::min<qsizetype>(ms.size() - 1, qsizetype(q * (ms.size() - 1) + 0.5)));
    };
    return {at(0.5), at(0.95), ms.last()};
}

QCoro::Task<QList<double>> measure(const QString &standIn, bool watch)
{
    VpnPlatform platform = VpnPlatform::forLinux({}, true, {});
    platform.openvpnCandidates = {QStringLiteral("/usr/sbin/openvpn")};
    platform.runBase = QFileInfo(standIn).path() + QStringLiteral("/run");
    platform.watchLogFile = watch;
    MacOsVpnEngine engine(platform);
    QElapsedTimer clock;
    clock.start();
    qint64 reportedAt = -1;
    co_await engine.initialize([&](VPNStage stage, const QString &) {
        if (stage == VPNStage::connected)
            reportedAt = clock.nsecsElapsed();
    });
    const auto profile = std::make_shared<OpenVpnProfile>(QStringLiteral("bench"), QStringLiteral("client\n"),
                                                          QStringLiteral("u"), QStringLiteral("p"));
    QList<double> delays;
    for (int i = 0; i < kLines; ++i) {
        reportedAt = -1;
        co_await engine.connect(profile);
        const QString logPath =
            engine.install()->logDir + QLatin1Char('/') + engine.activeName() + QStringLiteral(".log");
        // Lines land at any phase of the poll's 700 ms period.
        co_await QCoro::sleepFor(std::chrono::milliseconds(QRandomGenerator::global()->bounded(700)));
        QFile log(logPath);
        if (!log.open(QIODevice::Append))
            co_return delays;
        log.write("2026-01-01 00:00:00 TUN/TAP device tun0 opened\n");
        log.flush();
        co_await QCoro::sleepFor(5ms);
        const qint64 writtenAt = clock.nsecsElapsed();
        log.write("2026-01-01 00:00:00 Initialization Sequence Completed\n");
        log.flush();
        while (reportedAt < 0 && clock.nsecsElapsed() - writtenAt < 5'000'000'000)
            co_await QCoro::sleepFor(1ms);
        if (reportedAt >= 0)
            delays << (reportedAt - writtenAt) / 1e6;
        co_await engine.disconnect();
    }
    co_return delays;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("TVX_BENCH_STAND_IN")) {
        // Again, in a mount namespace where /usr/sbin/openvpn is the stand-in written below.
        if (::geteuid() != 0) {
            std::fprintf(stderr, "bench_log_latency: needs root\n");
            return 1;
        }
        QTemporaryDir dir;
        const QByteArray standIn = dir.filePath(QStringLiteral("openvpn")).toUtf8();
        QFile script(QString::fromUtf8(standIn));
        if (!script.open(QIODevice::WriteOnly) || script.write(kStandIn) < 0)
            return 1;
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("TVX_BENCH_STAND_IN", standIn);
        const QByteArray self = QFile::encodeName(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath());
        const QByteArray command = "mount --bind '" + standIn + "' /usr/sbin/openvpn && exec '" + self + "'";
        return std::system(("/usr/bin/unshare -m --propagation private /bin/sh -c \"" + command + "\"").constData())
                == 0
            ? 0
            : 1;
    }
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_DATA_HOME");
    const QString standIn = home.filePath(QStringLiteral("openvpn"));
    const QList<double> watched = awaitTask(measure(standIn, true));
    const QList<double> polled = awaitTask(measure(standIn, false));
    const Figures w = figures(watched), p = figures(polled);
    std::printf("log line -> stage callback, %d lines each (ms)\n", kLines);
    std::printf("%-22s %8s %8s %8s %6s\n", "", "median", "p95", "max", "lines");
    std::printf("%-22s %8.2f %8.2f %8.2f %6lld\n", "file watcher + poll", w.median, w.p95, w.max,
                qlonglong(watched.size()));
    std::printf("%-22s %8.2f %8.2f %8.2f %6lld\n", "700 ms poll alone", p.median, p.p95, p.max,
                qlonglong(polled.size()));
    return 0;
}
