// Idle benchmark: what the client costs while it sits open, against a bare Qt Quick window.
//
// The bare window is an ApplicationWindow with a button and one ordinary looping animation
// (a NumberAnimation, not an Animator), in the same style and on the same renderer. Cases run
// interleaved (bare, idle, connected, bare, ...) for several rounds, each in a child process of
// its own; a child warms up, then measures itself over a fixed window: CPU from /proc/self/stat,
// frames per second from its window's frameSwapped, current RSS from /proc/self/status.
// Renderers: Qt Quick's software renderer and OpenGL, both on an X server (Xvfb is started when
// there is no display); offscreen software when no X server can be had.
//
// A last case connects and disconnects the real tunnel many times and prints the RSS after the
// first two cycles and after the last, to show growth.
//
// The client signs in to a development service started here. As root with /dev/net/tun the
// connected cases use a real tunnel (openvpn in a namespace made here, linked to the service's
// OpenVPN server); without them they are skipped.
//
// TVX_BENCH_ROUNDS (default 5), TVX_BENCH_SECONDS (default 20), TVX_BENCH_CYCLES (default 32);
// TVX_BENCH_SMAPS_DIR: each measuring child leaves a copy of its /proc/self/smaps there.
#include "await_task.h"
#include "devserver_fixture.h"
#include "netns.h"
#include "virtual_display.h"

#include "app/app_look.h"
#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "platform/vpn_platform.h"
#include "screens/connect/connect_screen_state.h"
#include "services/config_service.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QCoroTask>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

// The module's types, registered without its plugin (this target does not link the plugin).
void qml_register_types_Tarvolix();

namespace {

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

const int kWarmUpMs = 3000;
const int kRounds = envInt("TVX_BENCH_ROUNDS", 5);
const int kMeasureMs = envInt("TVX_BENCH_SECONDS", 20) * 1000;
const int kCycles = envInt("TVX_BENCH_CYCLES", 32);

// utime + stime of this process, in seconds.
double cpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which may hold blanks: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

long currentRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Frames of one window, counted on whichever thread swaps them.
std::atomic<long> gFrames{0};

void countFrames(QQuickWindow *window)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [] { ++gFrames; }, Qt::DirectConnection);
}

// Warms up, then prints "RESULT <cpu %> <fps> <current RSS kB>" for the measuring window.
int measure()
{
    QTest::qWait(kWarmUpMs);
    const double before = cpuSeconds();
    const long framesBefore = gFrames.load();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(kMeasureMs);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double percent = (cpuSeconds() - before) * 100.0 / seconds;
    const double fps = double(gFrames.load() - framesBefore) / seconds;
    std::printf("RESULT %.2f %.1f %ld\n", percent, fps, currentRssKb());
    std::fflush(stdout);
    // Where the memory lies: each child's map with its resident sizes, for a closer look.
    const QString mapsDir = qEnvironmentVariable("TVX_BENCH_SMAPS_DIR");
    if (!mapsDir.isEmpty()) {
        QFile maps(QStringLiteral("/proc/self/smaps"));
        QFile copy(QStringLiteral("%1/smaps-%2-%3").arg(mapsDir, QCoreApplication::arguments().value(2)).arg(getpid()));
        if (maps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
            copy.write(maps.readAll()); // proc files have no size: QFile::copy would copy nothing
    }
    return 0;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    return nullptr;
}

int bare(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(
        "import QtQuick\nimport QtQuick.Controls\n"
        "ApplicationWindow { width: 420; height: 760; visible: true; color: \"#1C2363\"\n"
        "  Button { anchors.centerIn: parent; text: \"Connect\" }\n"
        "  Rectangle { x: 150; y: 120; width: 120; height: 120; radius: 60; color: \"#5C3BFF\"\n"
        "    NumberAnimation on rotation { from: 0; to: 360; duration: 8000; loops: Animation.Infinite } } }");
    if (engine.rootObjects().isEmpty())
        return 1;
    countFrames(qobject_cast<QQuickWindow *>(engine.rootObjects().first()));
    return measure();
}

// Everything a client child needs: signed in, a namespace for the tunnel, the window on the
// connect screen with its catalog loaded.
struct ClientWindow {
    QTemporaryDir config;
    QTemporaryDir support;
    std::unique_ptr<NetNamespace> ns;
    QQmlApplicationEngine engine;
    ConnectScreenState *state = nullptr;

    bool open(bool withTunnel)
    {
        qputenv("TVX_CONFIG_DIR", config.path().toUtf8());
        SecureStore::setServiceNameForTesting(QStringLiteral("TarvolixVPN-bench"));
        BackendClient *backend = awaitTask(
            BackendClient::initialize(qEnvironmentVariable("TVX_BENCH_URL"), qEnvironmentVariable("TVX_BENCH_KEY")));
        awaitTask(backend->signInWithPassword(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")));

        VpnPlatform platform = VpnPlatform::current();
        platform.supportDirAbsolute = support.path();
        platform.runBase = support.path() + QStringLiteral("/run");
        if (NetNamespace::missingPrerequisite().isEmpty()) {
            ns = std::make_unique<NetNamespace>();
            platform.commandPrefix = ns->execPrefix();
        }
        if (withTunnel) {
            const IssuedConfig probe = awaitTask(ConfigService::issue(QStringLiteral("hk-1")));
            const auto remote = QRegularExpression(QStringLiteral("(?m)^remote\\s+(\\S+)")).match(probe.config);
            if (!ns || !remote.hasMatch() || !ns->linkTo(qEnvironmentVariable("TVX_BENCH_NETNS"), remote.captured(1)))
                return false;
        }
        VpnService::instance().engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };

        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setInitialProperties({{QStringLiteral("initialScreen"), QStringLiteral("connect")}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tarvolix/qml/app/Main.qml")));
        auto *window =
            engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        if (!window)
            return false;
        countFrames(window);
        QQuickItem *screen = nullptr; // the shell loads beneath the splash face
        (void)QTest::qWaitFor(
            [&] { return (screen = findItem(window->contentItem(), QStringLiteral("ConnectScreen"))); }, 10000);
        state = screen ? screen->property("screenState").value<ConnectScreenState *>() : nullptr;
        return state
            && QTest::qWaitFor([&] { return state->selection()->loaded() && state->stage().has_value(); }, 20000);
    }

    bool selectHongKong()
    {
        const QList<VpnServerModel> &servers = state->selection()->serverList();
        for (int i = 0; i < servers.size(); ++i)
            if (servers.at(i).id() == QStringLiteral("hk-1")) {
                state->selection()->select(i);
                return true;
            }
        return false;
    }

    bool toggleAndWait(bool connected)
    {
        state->toggleConnection();
        return QTest::qWaitFor(
            [&] {
                return state->isConnected() == connected && (connected || state->stage() == VPNStage::disconnected);
            },
            45000);
    }
};

int client(const char *mode, int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    applyAppLook();
    qml_register_types_Tarvolix();
    const bool cycles = std::strcmp(mode, "cycles") == 0;
    const bool connected = cycles || std::strcmp(mode, "connected") == 0;
    ClientWindow w;
    if (!w.open(connected))
        return 4;
    int status = 0;
    if (cycles) {
        // "CYCLE <n> <current RSS kB>" after each connect/disconnect, after a short settle.
        if (!w.selectHongKong())
            return 5;
        for (int n = 1; n <= kCycles && status == 0; ++n) {
            if (!w.toggleAndWait(true) || !w.toggleAndWait(false))
                status = 6;
            QTest::qWait(500);
            std::printf("CYCLE %d %ld\n", n, currentRssKb());
            std::fflush(stdout);
        }
    } else {
        if (connected && (!w.selectHongKong() || !w.toggleAndWait(true)))
            return 5;
        status = measure();
    }
    awaitTask(VpnService::instance().dispose());
    return status;
}

struct Sample {
    double cpu = -1;
    double fps = 0;
    long rssKb = 0;
};

struct Renderer {
    QString name;
    QString platform;
    bool software;
};

QProcessEnvironment childEnvironment(const Renderer &r, const DevServer &server)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), r.platform);
    if (r.software)
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.insert(QStringLiteral("TVX_BENCH_URL"), server.directUrl());
    env.insert(QStringLiteral("TVX_BENCH_KEY"), server.anonKey());
    env.insert(QStringLiteral("TVX_BENCH_NETNS"), server.openvpnNamespace());
    if (!env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    return env;
}

// Runs one child to its end and returns its output lines.
QList<QByteArray> runChild(const QString &mode, const Renderer &r, const DevServer &server, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(childEnvironment(r, server));
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return p.readAllStandardOutput().split('\n');
}

Sample sampleOf(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines)
        if (line.startsWith("RESULT ")) {
            const QList<QByteArray> parts = line.split(' ');
            return {parts.value(1).toDouble(), parts.value(2).toDouble(), parts.value(3).toLong()};
        }
    return {};
}

// "median [min–max]" of one figure over the samples.
struct Spread {
    double median = 0, min = 0, max = 0;
};

template <typename F>
Spread spreadOf(const QList<Sample> &samples, F figure)
{
    QList<double> v;
    for (const Sample &s : samples)
        v.append(figure(s));
    std::sort(v.begin(), v.end());
    if (v.isEmpty())
        return {};
    const double mid = v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
    return {mid, v.first(), v.last()};
}

QString show(const Spread &s, int decimals)
{
    return QStringLiteral("%1 [%2–%3]")
        .arg(s.median, 0, 'f', decimals)
        .arg(s.min, 0, 'f', decimals)
        .arg(s.max, 0, 'f', decimals);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "bare") == 0)
            return bare(argc, argv);
        return client(argv[2], argc, argv);
    }

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const std::unique_ptr<QProcess> display = startVirtualDisplay(91);
    const bool tunnels = NetNamespace::missingPrerequisite().isEmpty();
    DevServer server(tunnels ? QStringList{QStringLiteral("--openvpn")} : QStringList{});
    if (!server.isReady()) {
        out << "idle benchmark: the development service did not start\n";
        return 1;
    }
    QList<Renderer> renderers;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        renderers = {{QStringLiteral("software"), QStringLiteral("xcb"), true},
                     {QStringLiteral("gl"), QStringLiteral("xcb"), false}};
    else
        renderers = {{QStringLiteral("software-offscreen"), QStringLiteral("offscreen"), true}};
    QStringList modes{QStringLiteral("bare"), QStringLiteral("idle")};
    if (tunnels)
        modes << QStringLiteral("connected");
    out << "idle benchmark: " << kRounds << " interleaved rounds of " << kMeasureMs / 1000 << " s after "
        << kWarmUpMs / 1000 << " s of warm-up; median [min–max]; CPU from /proc/self/stat, current RSS\n"
        << "targets: CPU <= 2x the bare window on both renderers, RSS <= 1.5x on the software renderer\n";
    if (display)
        out << "on a virtual X display started here (" << qEnvironmentVariable("DISPLAY") << ")\n";
    if (!tunnels)
        out << "connected cases skipped: " << NetNamespace::missingPrerequisite() << "\n";
    out.flush();

    int failures = 0;
    const int childTimeout = kWarmUpMs + kMeasureMs + 90000;
    for (const Renderer &r : std::as_const(renderers)) {
        QMap<QString, QList<Sample>> samples;
        for (int round = 0; round < kRounds; ++round)
            for (const QString &mode : std::as_const(modes)) {
                const Sample s = sampleOf(runChild(mode, r, server, childTimeout));
                if (s.cpu >= 0)
                    samples[mode].append(s);
            }
        const QList<Sample> bareSamples = samples.value(QStringLiteral("bare"));
        const Spread bareCpu = spreadOf(bareSamples, [](const Sample &s) { return s.cpu; });
        const Spread bareRss = spreadOf(bareSamples, [](const Sample &s) { return s.rssKb / 1024.0; });
        for (const QString &mode : std::as_const(modes)) {
            const QList<Sample> got = samples.value(mode);
            out << QStringLiteral("%1 %2: ").arg(r.name, -18).arg(mode, -9);
            if (got.isEmpty()) {
                out << "no figure (every child failed)\n";
                ++failures;
                continue;
            }
            const Spread cpu = spreadOf(got, [](const Sample &s) { return s.cpu; });
            const Spread fps = spreadOf(got, [](const Sample &s) { return s.fps; });
            const Spread rss = spreadOf(got, [](const Sample &s) { return s.rssKb / 1024.0; });
            out << "CPU " << show(cpu, 1) << " %, " << show(fps, 0) << " fps, RSS " << show(rss, 1) << " MiB";
            if (got.size() < kRounds)
                out << " (" << kRounds - got.size() << " failed runs)";
            if (mode != QLatin1String("bare") && bareCpu.median > 0)
                out << QStringLiteral("  = %1x CPU, %2x RSS of the bare window")
                           .arg(cpu.median / bareCpu.median, 0, 'f', 2)
                           .arg(rss.median / bareRss.median, 0, 'f', 2);
            out << "\n";
            out.flush();
        }
    }

    if (tunnels) {
        for (const Renderer &r : std::as_const(renderers)) {
            QMap<int, long> rss;
            for (const QByteArray &line : runChild(QStringLiteral("cycles"), r, server, kCycles * 100000)) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.value(0) == "CYCLE")
                    rss.insert(parts.value(1).toInt(), parts.value(2).toLong());
            }
            out << QStringLiteral("%1 cycles   : ").arg(r.name, -18);
            if (!rss.contains(2) || rss.lastKey() < 3) {
                out << "no figure (the tunnel did not come up or go down)\n";
                ++failures;
                continue;
            }
            const int last = rss.lastKey();
            out << QStringLiteral("RSS after 2 connect/disconnect cycles %1 MiB, after %2: %3 MiB (%4%5 MiB over %6 "
                                  "cycles; target <= 2 MiB)\n")
                       .arg(rss.value(2) / 1024.0, 0, 'f', 1)
                       .arg(last)
                       .arg(rss.value(last) / 1024.0, 0, 'f', 1)
                       .arg(rss.value(last) >= rss.value(2) ? QStringLiteral("+") : QString())
                       .arg((rss.value(last) - rss.value(2)) / 1024.0, 0, 'f', 1)
                       .arg(last - 2);
            out.flush();
        }
    }
    if (display) {
        display->terminate();
        display->waitForFinished(5000);
    }
    return failures == 0 ? 0 : 1;
}
