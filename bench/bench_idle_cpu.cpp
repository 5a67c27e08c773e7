// Idle benchmark: CPU use over 10 s and peak resident memory of the client showing the connect
// screen, idle (not connected, its animations running) and connected, against a bare Qt Quick
// window running one looping animation, all measured in the same run: offscreen and, when
// DISPLAY is set, on that X server. Each figure comes from a child process of its own.
//
// The client signs in to a development service started here. As root with /dev/net/tun the
// connected case uses a real tunnel (openvpn in a namespace made here, linked to the service's
// OpenVPN server); without them it is skipped.
#include "devserver_fixture.h"
#include "netns.h"

#include "app/app_look.h"
#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "platform/vpn_platform.h"
#include "services/config_service.h"
#include "utilities/vpn_engine_macos.h"
#include "utilities/vpn_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QCoroTask>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// The module's types, registered without its plugin (this target does not link the plugin).
void qml_register_types_Tarvolix();

namespace {

constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 10000;
constexpr int kRounds = 3;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Lets the window run for the measuring time, then prints "RESULT <cpu %> <peak RSS kB>".
// The child then ends normally, so that its namespace and tunnel go with it.
int measure()
{
    QTest::qWait(kWarmUpMs);
    const double before = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(kMeasureMs);
    const double percent = (cpuSeconds() - before) * 100.0 / (clock.nsecsElapsed() / 1e9);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("RESULT %.2f %ld\n", percent, usage.ru_maxrss);
    std::fflush(stdout);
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
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { width: 420; height: 760; visible: true; color: \"#1C2363\"\n"
                    "  Rectangle { anchors.centerIn: parent; width: 120; height: 120; radius: 60; color: \"#5C3BFF\"\n"
                    "    RotationAnimator on rotation { from: 0; to: 360; duration: 8000; loops: Animation.Infinite } } }");
    if (engine.rootObjects().isEmpty())
        return 1;
    return measure();
}

// The client's window on the connect screen, signed in as the demo user; connected if asked.
int client(bool connected, int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    applyAppLook();
    qml_register_types_Tarvolix();
    QTemporaryDir config;
    QTemporaryDir support;
    qputenv("TVX_CONFIG_DIR", config.path().toUtf8());
    SecureStore::setServiceNameForTesting(QStringLiteral("TarvolixVPN-bench"));

    BackendClient *backend = QCoro::waitFor(
        BackendClient::initialize(qEnvironmentVariable("TVX_BENCH_URL"), qEnvironmentVariable("TVX_BENCH_KEY")));
    QCoro::waitFor(backend->signInWithPassword(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")));

    std::unique_ptr<NetNamespace> ns;
    VpnPlatform platform = VpnPlatform::current();
    platform.supportDirAbsolute = support.path();
    if (NetNamespace::missingPrerequisite().isEmpty()) {
        ns = std::make_unique<NetNamespace>();
        platform.commandPrefix = ns->execPrefix();
    }
    if (connected) {
        const IssuedConfig probe = QCoro::waitFor(ConfigService::issue(QStringLiteral("hk-1")));
        const auto remote = QRegularExpression(QStringLiteral("(?m)^remote\\s+(\\S+)")).match(probe.config);
        if (!ns || !remote.hasMatch() || !ns->linkTo(NetNamespace::holdingAddress(remote.captured(1)), remote.captured(1)))
            return 3;
    }
    VpnService::instance().engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("initialScreen"), QStringLiteral("ConnectScreen")}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tarvolix/qml/Main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QQuickItem *screen = nullptr; // the shell loads beneath the splash face
    (void)QTest::qWaitFor([&] { return window && (screen = findItem(window->contentItem(), QStringLiteral("ConnectScreen"))); }, 10000);
    QObject *state = screen ? screen->property("screenState").value<QObject *>() : nullptr;
    if (!state || !QTest::qWaitFor([&] { return state->property("catalogLoaded").toBool() && !state->property("stage").toString().isEmpty(); }, 20000))
        return 4;
    if (connected) {
        const QVariantList servers = state->property("servers").toList();
        for (int i = 0; i < servers.size(); ++i)
            if (servers.at(i).toMap().value(QStringLiteral("id")) == QStringLiteral("hk-1"))
                QMetaObject::invokeMethod(state, "selectServer", Q_ARG(int, i));
        QMetaObject::invokeMethod(state, "toggleConnection");
        if (!QTest::qWaitFor([&] { return state->property("isConnected").toBool(); }, 45000))
            return 5;
    }
    const int status = measure();
    QCoro::waitFor(VpnService::instance().dispose());
    return status;
}

struct Sample {
    double cpu = -1;
    long rssKb = 0;
};

// Median CPU and median peak RSS of the samples (each taken on its own).
Sample median(QList<Sample> samples)
{
    if (samples.isEmpty())
        return {};
    QList<double> cpu;
    QList<long> rss;
    for (const Sample &s : samples) {
        cpu.append(s.cpu);
        rss.append(s.rssKb);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(rss.begin(), rss.end());
    return {cpu.at(cpu.size() / 2), rss.at(rss.size() / 2)};
}

Sample runChild(const QString &mode, const QString &platform, const DevServer &server)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("TVX_BENCH_URL"), server.directUrl());
    env.insert(QStringLiteral("TVX_BENCH_KEY"), server.anonKey());
    if (!env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("RESULT ")) {
            const QList<QByteArray> parts = line.split(' ');
            return {parts.value(1).toDouble(), parts.value(2).toLong()};
        }
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        if (std::strcmp(argv[2], "bare") == 0)
            return bare(argc, argv);
        return client(std::strcmp(argv[2], "connected") == 0, argc, argv);
    }

    QCoreApplication app(argc, argv);
    const bool tunnels = NetNamespace::missingPrerequisite().isEmpty();
    DevServer server(tunnels ? QStringList{QStringLiteral("--openvpn")} : QStringList{});
    QTextStream out(stdout);
    if (!server.isReady()) {
        out << "idle benchmark: the development service did not start\n";
        return 1;
    }
    QStringList platforms{QStringLiteral("offscreen")};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms << QStringLiteral("xcb");
    QStringList modes{QStringLiteral("bare"), QStringLiteral("idle")};
    if (tunnels)
        modes << QStringLiteral("connected");
    out << "idle benchmark: CPU over " << kMeasureMs / 1000 << " s after " << kWarmUpMs / 1000
        << " s of warm-up and peak RSS, medians of " << kRounds << " rounds; targets CPU <= 2x and RSS <= 1.6x the bare window\n";
    if (!tunnels)
        out << "connected case skipped: " << NetNamespace::missingPrerequisite() << "\n";
    out.flush();
    // Rounds of every case in turn, so that a busy moment of the machine hits all cases alike;
    // the medians are reported.
    int failures = 0;
    for (const QString &platform : std::as_const(platforms)) {
        QMap<QString, QList<Sample>> samples;
        for (int round = 0; round < kRounds; ++round)
            for (const QString &mode : std::as_const(modes)) {
                const Sample s = runChild(mode, platform, server);
                if (s.cpu >= 0)
                    samples[mode].append(s);
            }
        const Sample base = median(samples.value(QStringLiteral("bare")));
        for (const QString &mode : std::as_const(modes)) {
            const Sample s = median(samples.value(mode));
            if (s.cpu < 0) {
                out << QStringLiteral("%1 %2: no figure (the child failed)\n").arg(platform, -9).arg(mode, -9);
                ++failures;
                continue;
            }
            out << QStringLiteral("%1 %2: CPU %3 %, peak RSS %4 MiB")
                       .arg(platform, -9).arg(mode, -9).arg(s.cpu, 6, 'f', 2).arg(s.rssKb / 1024.0, 0, 'f', 1);
            if (mode != QLatin1String("bare") && base.cpu > 0)
                out << QStringLiteral("  (%1x CPU, %2x RSS of the bare window)")
                           .arg(s.cpu / base.cpu, 0, 'f', 2).arg(double(s.rssKb) / double(base.rssKb), 0, 'f', 2);
            out << "\n";
            out.flush();
        }
    }
    return failures == 0 ? 0 : 1;
}
