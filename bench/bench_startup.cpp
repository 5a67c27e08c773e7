// Start-up benchmark: time from process start to the first frame, and peak resident memory,
// for the client, a bare Qt Quick `Window` and a bare `ApplicationWindow` with a button (the
// same controls style), built alongside it; and, for a client that is already signed in, the
// time from process start to the connect screen drawn with its server list (the splash, its
// pause and the session check on the way), beside the bare ApplicationWindow's first frame. Runs
// are interleaved (bare, app window, client, signed in, bare, ...) so a busy moment of the
// machine hits every case alike; medians with their spread, offscreen and, when DISPLAY is set,
// on that X server. The signed-in client talks to a development service started here.
#include "devserver_fixture.h"
#include "quick_items.h"

#include "app/application.h"
#include "backend/backend_client.h"
#include "screens/connect/connect_screen_state.h"
#include "services/endpoint_resolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QCoro/QCoroTask>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(TarvolixPlugin)

namespace {

void reportAndExit()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("FRAME %ld\n", usage.ru_maxrss);
    std::fflush(stdout);
    std::_Exit(0);
}

// Usable: the connect screen is on the stack with its catalog loaded, and a frame showing it
// has gone out.
bool connectScreenUsable(QQuickWindow *window)
{
    QQuickItem *screen = findItem(window->contentItem(), QStringLiteral("ConnectScreen"));
    auto *state = screen ? screen->property("screenState").value<ConnectScreenState *>() : nullptr;
    return state && screen->isVisible() && state->selection()->loaded();
}

QCoro::Task<bool> signIn(QString site, QString key)
{
    BackendClient *backend = co_await BackendClient::initialize(site, key);
    co_await backend->signInWithPassword(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1"));
    co_await backend->flushStore(std::chrono::seconds(5));
    co_return true;
}

int child(const char *mode, int argc, char *argv[])
{
    const QString site = qEnvironmentVariable("TVX_BENCH_SITE");
    if (!site.isEmpty())
        EndpointResolver::setDownloadSiteForTesting(site, {site});
    if (std::strcmp(mode, "signin") == 0) {
        // Leaves a session in the store (the owner-only file without a keyring) for the runs.
        QCoreApplication app(argc, argv);
        return QCoro::waitFor(signIn(site, qEnvironmentVariable("TVX_BENCH_KEY"))) ? 0 : 1;
    }
    if (std::strcmp(mode, "signedin") == 0) {
        return runTarvolixApp(argc, argv, [](QQmlApplicationEngine &engine) {
            for (QObject *root : engine.rootObjects())
                if (auto *w = qobject_cast<QQuickWindow *>(root))
                    QObject::connect(w, &QQuickWindow::frameSwapped, w, [w] {
                        if (connectScreenUsable(w))
                            reportAndExit();
                    });
        });
    }
    if (std::strcmp(mode, "client") == 0) {
        return runTarvolixApp(argc, argv, [](QQmlApplicationEngine &engine) {
            for (QObject *root : engine.rootObjects())
                if (auto *w = qobject_cast<QQuickWindow *>(root))
                    QObject::connect(w, &QQuickWindow::frameSwapped, w, reportAndExit);
        });
    }
    // The bare windows: the same toolkit, one plain QML window of the same size and colour, or
    // an ApplicationWindow with one button in the client's controls style.
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    if (std::strcmp(mode, "appwindow") == 0) {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        engine.loadData("import QtQuick\nimport QtQuick.Controls\n"
                        "ApplicationWindow { width: 420; height: 760; visible: true; color: \"#1C2363\"\n"
                        "  Button { anchors.centerIn: parent; text: \"Connect\" } }");
    } else {
        engine.loadData("import QtQuick\nWindow { width: 420; height: 760; visible: true; color: \"#1C2363\" }");
    }
    for (QObject *root : engine.rootObjects())
        if (auto *w = qobject_cast<QQuickWindow *>(root))
            QObject::connect(w, &QQuickWindow::frameSwapped, w, reportAndExit);
    return app.exec();
}

struct Sample {
    double ms;
    long rssKb;
};

// The environment every child gets: its platform, the service, a store of its own.
QProcessEnvironment gChildEnv = QProcessEnvironment::systemEnvironment();

Sample runOnce(const QString &self, const QString &mode, const QString &platform)
{
    QProcess p;
    QProcessEnvironment env = gChildEnv;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(self, {QStringLiteral("--child"), mode});
    while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
        p.waitForReadyRead(50);
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line.startsWith("FRAME ")) {
                const double ms = t.nsecsElapsed() / 1e6;
                p.waitForFinished(5000);
                return {ms, line.mid(6).toLong()};
            }
        }
        if (t.elapsed() > 30000)
            break;
    }
    p.kill();
    p.waitForFinished();
    return {-1, 0};
}

struct Spread {
    double median, min, max;
};

template <typename T>
Spread spread(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    const double mid =
        v.size() % 2 ? double(v[v.size() / 2]) : (double(v[v.size() / 2 - 1]) + double(v[v.size() / 2])) / 2;
    return {mid, double(v.front()), double(v.back())};
}

QString show(const Spread &s, double scale = 1.0)
{
    return QStringLiteral("%1 [%2–%3]")
        .arg(s.median / scale, 0, 'f', 1)
        .arg(s.min / scale, 0, 'f', 1)
        .arg(s.max / scale, 0, 'f', 1);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    QStringList platforms{QStringLiteral("offscreen")};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms << QStringLiteral("xcb");
    QStringList modes{QStringLiteral("bare"), QStringLiteral("appwindow"), QStringLiteral("client")};
    QTextStream out(stdout);
    out << "startup benchmark: " << runs << " interleaved runs of each case; median [min–max]\n"
        << "target: the client's first frame within 1.1x the bare ApplicationWindow's\n";
    // A signed-in user: the service, and a session left in a store of the runs' own.
    DevServer server;
    QTemporaryDir store;
    gChildEnv.insert(QStringLiteral("TVX_CONFIG_DIR"), store.path());
    gChildEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    if (server.isReady()) {
        gChildEnv.insert(QStringLiteral("TVX_BENCH_SITE"), server.siteUrl());
        gChildEnv.insert(QStringLiteral("TVX_BENCH_KEY"), server.anonKey());
        QProcess signin;
        signin.setProcessEnvironment(gChildEnv);
        signin.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("signin")});
        if (signin.waitForFinished(30000) && signin.exitCode() == 0)
            modes << QStringLiteral("signedin");
    }
    if (!modes.contains(QStringLiteral("signedin")))
        out << "signed-in case skipped: the development service or the sign-in did not work\n";
    for (const QString &platform : platforms) {
        QMap<QString, std::vector<double>> ms;
        QMap<QString, std::vector<long>> rss;
        for (int i = 0; i < runs; ++i)
            for (const QString &mode : modes) {
                const Sample s = runOnce(QCoreApplication::applicationFilePath(), mode, platform);
                if (s.ms < 0) {
                    out << platform << " " << mode << ": no frame within 30 s\n";
                    return 1;
                }
                ms[mode].push_back(s.ms);
                rss[mode].push_back(s.rssKb);
            }
        const Spread bare = spread(ms.value(QStringLiteral("bare")));
        const Spread appWindow = spread(ms.value(QStringLiteral("appwindow")));
        for (const QString &mode : modes) {
            const Spread t = spread(ms.value(mode));
            const bool usable = mode == QLatin1String("signedin");
            out << QString::fromLatin1(usable ? "%1 %2: connect screen usable %3 ms, peak RSS %4 MiB"
                                              : "%1 %2: first frame %3 ms, peak RSS %4 MiB")
                       .arg(platform, -9)
                       .arg(mode, -9)
                       .arg(show(t), show(spread(rss.value(mode)), 1024.0));
            if (usable)
                out << QStringLiteral("  (beside the bare ApplicationWindow's first frame %1 ms: %2x)")
                           .arg(appWindow.median, 0, 'f', 1)
                           .arg(t.median / appWindow.median, 0, 'f', 2);
            else if (mode != QLatin1String("bare"))
                out << QStringLiteral("  (%1x the bare Window").arg(t.median / bare.median, 0, 'f', 2);
            if (mode == QLatin1String("client"))
                out << QStringLiteral(", %1x the bare ApplicationWindow: target <= 1.1x %2")
                           .arg(t.median / appWindow.median, 0, 'f', 2)
                           .arg(t.median / appWindow.median <= 1.1 ? QStringLiteral("met") : QStringLiteral("NOT met"));
            if (mode != QLatin1String("bare") && !usable)
                out << ")";
            out << "\n";
            out.flush();
        }
    }
    return 0;
}
