// Start-up benchmark: time from process start to the first frame, and peak resident memory,
// for the client, a bare Qt Quick `Window` and a bare `ApplicationWindow` with a button (the
// same controls style), built alongside it. Runs are interleaved (bare, app window, client,
// bare, ...) so a busy moment of the machine hits every case alike; medians with their spread,
// offscreen and, when DISPLAY is set, on that X server.
#include "app/application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QMap>
#include <QTextStream>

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

int child(const char *mode, int argc, char *argv[])
{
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

Sample runOnce(const QString &self, const QString &mode, const QString &platform)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
        if (t.elapsed() > 20000)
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
    const QStringList modes{QStringLiteral("bare"), QStringLiteral("appwindow"), QStringLiteral("client")};
    QTextStream out(stdout);
    out << "startup benchmark: " << runs << " interleaved runs of each case; median [min–max]\n"
        << "target: the client's first frame within 1.15x the bare ApplicationWindow's\n";
    for (const QString &platform : platforms) {
        QMap<QString, std::vector<double>> ms;
        QMap<QString, std::vector<long>> rss;
        for (int i = 0; i < runs; ++i)
            for (const QString &mode : modes) {
                const Sample s = runOnce(QCoreApplication::applicationFilePath(), mode, platform);
                if (s.ms < 0) {
                    out << platform << " " << mode << ": no frame within 20 s\n";
                    return 1;
                }
                ms[mode].push_back(s.ms);
                rss[mode].push_back(s.rssKb);
            }
        const Spread bare = spread(ms.value(QStringLiteral("bare")));
        const Spread appWindow = spread(ms.value(QStringLiteral("appwindow")));
        for (const QString &mode : modes) {
            const Spread t = spread(ms.value(mode));
            out << QStringLiteral("%1 %2: first frame %3 ms, peak RSS %4 MiB")
                       .arg(platform, -9)
                       .arg(mode, -9)
                       .arg(show(t), show(spread(rss.value(mode)), 1024.0));
            if (mode != QLatin1String("bare"))
                out << QStringLiteral("  (%1x the bare Window").arg(t.median / bare.median, 0, 'f', 2);
            if (mode == QLatin1String("client"))
                out << QStringLiteral(", %1x the bare ApplicationWindow").arg(t.median / appWindow.median, 0, 'f', 2);
            if (mode != QLatin1String("bare"))
                out << ")";
            out << "\n";
            out.flush();
        }
    }
    return 0;
}
