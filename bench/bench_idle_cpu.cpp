// Idle benchmark: what the client costs while it sits open, against a bare Qt Quick window.
//
// The bare window is an ApplicationWindow with a button and one ordinary looping scale
// animation, in the same style, size and renderer. Cases run interleaved (bare, idle,
// connected, console, bare, ...) for several rounds, each in a child process of its own; every
// child, bare or client, measures itself the same way inside its ordinary event loop
// (QGuiApplication::exec, timers): a warm-up, then a fixed window of CPU from /proc/self/stat
// and frames from its window's frameSwapped; then its memory from /proc/self/smaps_rollup, as
// RSS and as private dirty memory (what the machine must keep for this process: clean file pages
// can be dropped and read again, so they do not count). Ratios are medians of per-round pairs,
// so a busy moment of a shared machine hits both sides of a pair alike.
// Renderers: Qt Quick's software renderer and OpenGL, both on an X server (Xvfb is started when
// there is no display); offscreen software when no X server can be had.
//
// The signin case starts signed out and signs in through the welcome and login screens, as a new
// user does, and measures the connect screen after them.
// The console case opens the account console once, closes it, and measures the connect screen
// after that. A last case connects and disconnects the real tunnel many times and prints the
// memory after the second cycle and after the last, each sampled once the client's own memory
// work after a change has run (MemoryKeeper's delay and a margin), to show growth.
//
// The client signs in to a development service started here. As root with /dev/net/tun the
// connected cases use a real tunnel (openvpn in a namespace made here, linked to the service's
// OpenVPN server); without them they are skipped.
//
// TVX_BENCH_ROUNDS (default 5), TVX_BENCH_SECONDS (default 20), TVX_BENCH_CYCLES (default 32);
// TVX_BENCH_SMAPS_DIR: each measuring child leaves a copy of its /proc/self/smaps there;
// TVX_BENCH_MALLINFO: each measuring child also prints the allocator's own figures (2: and its
// free chunks by size, malloc_info);
// TVX_BENCH_WRAP: a command each child runs under (a profiler), with TVX_BENCH_HEAP_AT_END set
// to leave the heap as it was when measured;
// TVX_BENCH_BEFORE: another build of this benchmark whose client cases join the same rounds.
#include "await_task.h"
#include "quick_items.h"
#include "devserver_fixture.h"
#include "netns.h"
#include "virtual_display.h"

#include "app/app_look.h"
#include "app/memory_keeper.h"
#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "platform/vpn_platform.h"
#include "screens/connect/connect_screen_state.h"
#include "services/config_service.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QQmlExpression>
#include <QQmlContext>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QCoroTask>

#include <malloc.h>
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

// Resident and private dirty memory of this process, in kB, from the kernel's summary of its map.
struct Memory {
    long rssKb = 0;
    long privateDirtyKb = 0;
};

Memory currentMemory()
{
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    Memory m;
    if (!f.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const long kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
        if (line.startsWith("Rss:"))
            m.rssKb = kb;
        else if (line.startsWith("Private_Dirty:"))
            m.privateDirtyKb = kb;
    }
    return m;
}

// Frames of one window, counted on whichever thread swaps them.
std::atomic<long> gFrames{0};

void countFrames(QQuickWindow *window)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [] { ++gFrames; }, Qt::DirectConnection);
}

// Under a heap profiler a child ends right after its figures, so that what is still allocated
// is what they measured.
const bool kHeapAtEnd = qEnvironmentVariableIsSet("TVX_BENCH_HEAP_AT_END");

// Warms up, measures and prints "RESULT <cpu %> <fps> <RSS kB> <private dirty kB>", all from
// timers of an ordinary blocking event loop, as any window runs (not QTest::qWait's polling).
// A loop of its own, not the application's: a client child still has its tunnel to end after.
int measure(QGuiApplication &app)
{
    QEventLoop loop;
    double cpuBefore = 0;
    long framesBefore = 0;
    QElapsedTimer clock;
    QTimer::singleShot(kWarmUpMs, &app, [&] {
        cpuBefore = cpuSeconds();
        framesBefore = gFrames.load();
        clock.start();
        QTimer::singleShot(kMeasureMs, &app, [&] {
            const double seconds = clock.nsecsElapsed() / 1e9;
            const double percent = (cpuSeconds() - cpuBefore) * 100.0 / seconds;
            const double fps = double(gFrames.load() - framesBefore) / seconds;
            const Memory m = currentMemory();
            std::printf("RESULT %.3f %.1f %ld %ld\n", percent, fps, m.rssKb, m.privateDirtyKb);
            std::fflush(stdout);
            // Where the memory lies: each child's map with its resident sizes, for a closer look.
            const QString mapsDir = qEnvironmentVariable("TVX_BENCH_SMAPS_DIR");
            if (!mapsDir.isEmpty()) {
                QFile maps(QStringLiteral("/proc/self/smaps"));
                QFile copy(QStringLiteral("%1/smaps-%2-%3")
                               .arg(mapsDir, QCoreApplication::arguments().value(2))
                               .arg(getpid()));
                if (maps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly))
                    copy.write(maps.readAll()); // proc files have no size: QFile::copy would copy nothing
            }
            if (qEnvironmentVariableIsSet("TVX_BENCH_MALLINFO")) {
                const struct mallinfo2 mi = mallinfo2();
                std::printf("MALLINFO arena %zu inuse %zu free %zu mmapped %zu keepcost %zu\n", mi.arena / 1024,
                            mi.uordblks / 1024, mi.fordblks / 1024, mi.hblkhd / 1024, mi.keepcost / 1024);
                if (qEnvironmentVariableIntValue("TVX_BENCH_MALLINFO") > 1)
                    malloc_info(0, stdout);
            }
            loop.quit();
        });
    });
    return loop.exec();
}

int bare(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nimport QtQuick.Controls\n"
                    "ApplicationWindow { width: 420; height: 760; visible: true; color: \"#1C2363\"\n"
                    "  Button { anchors.centerIn: parent; text: \"Connect\"\n"
                    "    SequentialAnimation on scale { loops: Animation.Infinite\n"
                    "      NumberAnimation { from: 1; to: 1.15; duration: 1000 }\n"
                    "      NumberAnimation { from: 1.15; to: 1; duration: 1000 } } } }");
    if (engine.rootObjects().isEmpty())
        return 1;
    countFrames(qobject_cast<QQuickWindow *>(engine.rootObjects().first()));
    const int status = measure(app);
    if (kHeapAtEnd)
        _exit(status);
    return status;
}

const QString kEmail = QStringLiteral("demo@tarvolix.test");
const QString kPassword = QStringLiteral("demo-password-1");

// Everything a client child needs: signed in, a namespace for the tunnel, the window on the
// connect screen with its catalog loaded.
struct ClientWindow {
    QTemporaryDir config;
    QTemporaryDir support;
    std::unique_ptr<NetNamespace> ns;
    QQmlApplicationEngine engine;
    ConnectScreenState *state = nullptr;

    // `throughLogin`: signed out at start, the window opens on the welcome screen and signs in
    // through the login screen, as a new user does; otherwise signed in before, it opens on the
    // connect screen.
    bool open(bool withTunnel, bool throughLogin = false)
    {
        qputenv("TVX_CONFIG_DIR", config.path().toUtf8());
        SecureStore::setServiceNameForTesting(QStringLiteral("TarvolixVPN-bench"));
        BackendClient *backend = awaitTask(
            BackendClient::initialize(qEnvironmentVariable("TVX_BENCH_URL"), qEnvironmentVariable("TVX_BENCH_KEY")));
        if (!throughLogin)
            awaitTask(backend->signInWithPassword(kEmail, kPassword));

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
        engine.setInitialProperties(
            {{QStringLiteral("initialScreen"), throughLogin ? QStringLiteral("welcome") : QStringLiteral("connect")}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tarvolix/qml/app/Main.qml")));
        auto *window =
            engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        if (!window)
            return false;
        countFrames(window);
        if (throughLogin && !signInThroughLogin(window))
            return false;
        QQuickItem *screen = nullptr; // the shell loads beneath the splash face
        (void)QTest::qWaitFor(
            [&] { return (screen = findItem(window->contentItem(), QStringLiteral("ConnectScreen"))); }, 10000);
        state = screen ? screen->property("screenState").value<ConnectScreenState *>() : nullptr;
        return state
            && QTest::qWaitFor([&] { return state->selection()->loaded() && state->stage().has_value(); }, 20000);
    }

    // From the welcome screen: opens the login screen, fills it in and signs in.
    bool signInThroughLogin(QQuickWindow *window)
    {
        QQuickItem *welcome = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (welcome = findItem(window->contentItem(), QStringLiteral("WelcomeScreen"))); }, 10000))
            return false;
        QTest::qWait(1000); // its plans in and drawn
        QQmlExpression push(qmlContext(welcome), welcome, QStringLiteral("Nav.push(Nav.loginScreen)"));
        push.evaluate();
        QQuickItem *login = nullptr;
        if (!QTest::qWaitFor([&] { return (login = findItem(window->contentItem(), QStringLiteral("LoginScreen"))); },
                             10000))
            return false;
        QObject *loginState = login->property("screenState").value<QObject *>();
        if (!loginState)
            return false;
        loginState->setProperty("email", kEmail);
        loginState->setProperty("password", kPassword);
        return QMetaObject::invokeMethod(loginState, "signIn");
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

    // Opens the account console from the drawer's entry, waits until it has loaded, closes it and
    // waits until it has gone from the window.
    bool visitConsole()
    {
        QQuickItem *screen = findItem(window()->contentItem(), QStringLiteral("ConnectScreen"));
        if (!screen || !QMetaObject::invokeMethod(screen, "openConsole"))
            return false;
        QQuickItem *console = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (console = findItem(window()->contentItem(), QStringLiteral("ConsoleShell"))); }, 10000))
            return false;
        QTest::qWait(3000); // its overview's data in and drawn
        QQmlExpression pop(qmlContext(screen), screen, QStringLiteral("Nav.pop()"));
        pop.evaluate();
        return QTest::qWaitFor([&] { return !findItem(window()->contentItem(), QStringLiteral("ConsoleShell")); },
                               10000);
    }

    QQuickWindow *window() { return qobject_cast<QQuickWindow *>(engine.rootObjects().first()); }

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

// After a change the client does its own memory work a moment later (MemoryKeeper, 2 s): wait
// past that before a memory figure is read.
const int kSettleMs = 3500;

int client(const char *mode, int argc, char *argv[])
{
    MemoryKeeper::prepareProcess(); // as the application's main does
    QGuiApplication app(argc, argv);
    applyAppLook();
    qml_register_types_Tarvolix();
    const bool cycles = std::strcmp(mode, "cycles") == 0;
    const bool connected = cycles || std::strcmp(mode, "connected") == 0;
    ClientWindow w;
    if (!w.open(connected, std::strcmp(mode, "signin") == 0))
        return 4;
    int status = 0;
    if (cycles) {
        // "CYCLE <n> <RSS kB> <private dirty kB>" after connect/disconnect cycles 2 and the last,
        // once the client's memory work has run.
        if (!w.selectHongKong())
            return 5;
        for (int n = 1; n <= kCycles && status == 0; ++n) {
            if (!w.toggleAndWait(true) || !w.toggleAndWait(false))
                status = 6;
            if (n == 2 || n == kCycles) {
                QTest::qWait(kSettleMs);
                const Memory m = currentMemory();
                std::printf("CYCLE %d %ld %ld\n", n, m.rssKb, m.privateDirtyKb);
                std::fflush(stdout);
            }
        }
    } else {
        if (connected && (!w.selectHongKong() || !w.toggleAndWait(true)))
            return 5;
        if (std::strcmp(mode, "console") == 0 && !w.visitConsole())
            return 7;
        status = measure(app);
    }
    if (kHeapAtEnd) {
        w.ns.reset(); // its openvpn and the namespace go; nothing else is freed
        _exit(status);
    }
    awaitTask(VpnService::instance().dispose());
    // The namespace goes now, not with the window's teardown after it: a child that fails on
    // its way out must not leave it behind.
    w.ns.reset();
    return status;
}

struct Sample {
    double cpu = -1;
    double fps = 0;
    long rssKb = 0;
    long privateKb = 0;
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

// A build of this benchmark from before a change (TVX_BENCH_BEFORE): its client cases run as
// "before-<case>" in the same rounds, measured by the same code.
const QString kBeforePrefix = QStringLiteral("before-");

// Runs one child to its end and returns its output lines.
QList<QByteArray> runChild(const QString &mode, const Renderer &r, const DevServer &server, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(childEnvironment(r, server));
    p.setStandardErrorFile(QProcess::nullDevice());
    QStringList command = QProcess::splitCommand(qEnvironmentVariable("TVX_BENCH_WRAP"));
    if (mode.startsWith(kBeforePrefix))
        command << qEnvironmentVariable("TVX_BENCH_BEFORE") << QStringLiteral("--child")
                << mode.mid(kBeforePrefix.size());
    else
        command << QCoreApplication::applicationFilePath() << QStringLiteral("--child") << mode;
    p.start(command.takeFirst(), command);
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
            return {parts.value(1).toDouble(), parts.value(2).toDouble(), parts.value(3).toLong(),
                    parts.value(4).toLong()};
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

// The median of a figure's ratio client/bare over the rounds where both sides gave one.
double pairedRatio(const QList<Sample> &client, const QList<Sample> &bare, double (*figure)(const Sample &))
{
    QList<Sample> ratios;
    for (int i = 0; i < std::min(client.size(), bare.size()); ++i)
        if (client.at(i).cpu >= 0 && bare.at(i).cpu >= 0 && figure(bare.at(i)) > 0)
            ratios.append(Sample{figure(client.at(i)) / figure(bare.at(i))});
    return ratios.isEmpty() ? 0 : spreadOf(ratios, [](const Sample &r) { return r.cpu; }).median;
}

double cpuOf(const Sample &s)
{
    return s.cpu;
}
double rssOf(const Sample &s)
{
    return s.rssKb / 1024.0;
}
double privateOf(const Sample &s)
{
    return s.privateKb / 1024.0;
}

QString verdict(double ratio, double target)
{
    return QStringLiteral("%1x (target <= %2x: %3)")
        .arg(ratio, 0, 'f', 2)
        .arg(target, 0, 'f', 1)
        .arg(ratio <= target ? QStringLiteral("met") : QStringLiteral("NOT met"));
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
    // Pages of a file written moments ago (a binary just linked) count as dirty until they reach
    // the disk: written out first, so that they count as the clean file pages they are.
    ::sync();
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
    modes << QStringLiteral("console") << QStringLiteral("signin");
    if (QFileInfo(qEnvironmentVariable("TVX_BENCH_BEFORE")).isExecutable())
        for (const QString &mode : QStringList(modes.mid(1)))
            if (mode != QLatin1String("signin")) // a case older builds do not know
                modes << kBeforePrefix + mode;
    out << "idle benchmark: " << kRounds << " interleaved rounds of " << kMeasureMs / 1000 << " s after "
        << kWarmUpMs / 1000 << " s of warm-up, each child in its own event loop; median [min–max];\n"
        << "CPU from /proc/self/stat; RSS and private dirty memory from /proc/self/smaps_rollup at the end;\n"
        << "ratios are medians of per-round pairs (client / bare window of the same round)\n"
        << "targets: CPU <= 1.5x the bare window on both renderers; private dirty <= 2x (software),\n"
        << "<= 1.5x (GL); RSS <= 1.3x; growth over the connect cycles <= 2 MiB\n";
    if (display)
        out << "on a virtual X display started here (" << qEnvironmentVariable("DISPLAY") << ")\n";
    if (!tunnels)
        out << "connected cases skipped: " << NetNamespace::missingPrerequisite() << "\n";
    out.flush();

    int failures = 0;
    const int childTimeout = kWarmUpMs + kMeasureMs + 90000;
    for (const Renderer &r : std::as_const(renderers)) {
        // One slot per round and mode; a failed child leaves cpu < 0, so pairs stay aligned.
        QMap<QString, QList<Sample>> samples;
        for (int round = 0; round < kRounds; ++round)
            for (const QString &mode : std::as_const(modes))
                samples[mode].append(sampleOf(runChild(mode, r, server, childTimeout)));
        const QList<Sample> bareSamples = samples.value(QStringLiteral("bare"));
        const double privateTarget = r.software ? 2.0 : 1.5;
        for (const QString &mode : std::as_const(modes)) {
            QList<Sample> got;
            for (const Sample &s : samples.value(mode))
                if (s.cpu >= 0)
                    got.append(s);
            out << QStringLiteral("%1 %2: ").arg(r.name, -18).arg(mode, -9);
            if (got.isEmpty()) {
                out << "no figure (every child failed)\n";
                ++failures;
                continue;
            }
            out << "CPU " << show(spreadOf(got, cpuOf), 2) << " %, "
                << show(spreadOf(got, [](const Sample &s) { return s.fps; }), 1) << " fps, RSS "
                << show(spreadOf(got, rssOf), 1) << " MiB, private dirty " << show(spreadOf(got, privateOf), 1)
                << " MiB";
            if (got.size() < kRounds)
                out << " (" << kRounds - got.size() << " failed runs)";
            out << "\n";
            if (mode != QLatin1String("bare")) {
                const QList<Sample> mine = samples.value(mode);
                out << QStringLiteral("%1   vs bare: CPU %2, private dirty %3, RSS %4\n")
                           .arg(QString(), -27)
                           .arg(verdict(pairedRatio(mine, bareSamples, cpuOf), 1.5),
                                verdict(pairedRatio(mine, bareSamples, privateOf), privateTarget),
                                verdict(pairedRatio(mine, bareSamples, rssOf), 1.3));
            }
            out.flush();
        }
    }

    if (tunnels) {
        for (const Renderer &r : std::as_const(renderers)) {
            QMap<int, Sample> memory;
            for (const QByteArray &line : runChild(QStringLiteral("cycles"), r, server, kCycles * 100000)) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.value(0) == "CYCLE")
                    memory.insert(parts.value(1).toInt(),
                                  Sample{0, 0, parts.value(2).toLong(), parts.value(3).toLong()});
            }
            out << QStringLiteral("%1 cycles   : ").arg(r.name, -18);
            if (!memory.contains(2) || memory.lastKey() <= 2) {
                out << "no figure (the tunnel did not come up or go down)\n";
                ++failures;
                continue;
            }
            const int last = memory.lastKey();
            const Sample first = memory.value(2);
            const Sample end = memory.value(last);
            const double growth = (end.privateKb - first.privateKb) / 1024.0;
            out << QStringLiteral("after 2 connect/disconnect cycles RSS %1 MiB, private dirty %2 MiB; after %3: "
                                  "RSS %4 MiB, private dirty %5 MiB (%6%7 MiB private over %8 cycles; target <= 2 "
                                  "MiB: %9)\n")
                       .arg(rssOf(first), 0, 'f', 1)
                       .arg(privateOf(first), 0, 'f', 1)
                       .arg(last)
                       .arg(rssOf(end), 0, 'f', 1)
                       .arg(privateOf(end), 0, 'f', 1)
                       .arg(growth >= 0 ? QStringLiteral("+") : QString())
                       .arg(growth, 0, 'f', 1)
                       .arg(last - 2)
                       .arg(growth <= 2 ? QStringLiteral("met") : QStringLiteral("NOT met"));
            out.flush();
        }
    }
    if (display) {
        display->terminate();
        display->waitForFinished(5000);
    }
    return failures == 0 ? 0 : 1;
}
