// Start-up benchmark: time from process start to the first frame, and peak resident memory,
// for the client and for a bare Qt Quick window built alongside it. Medians of several runs,
// offscreen and, when DISPLAY is set, on that X server.
#include "app/application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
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
    // The bare window: the same toolkit, one plain QML window of the same size and colour;
    // "text" adds one line of text, to show what bringing up the font system costs.
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    const bool withText = std::strcmp(mode, "text") == 0;
    engine.loadData(QByteArray("import QtQuick\nWindow { width: 420; height: 760; visible: true; color: \"#1C2363\"\n")
                    + (withText ? "Text { anchors.centerIn: parent; color: \"white\"; font.pixelSize: 32; text: \"TarvolixVPN\" }\n" : "")
                    + "}");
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

template <typename T>
T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    QStringList platforms{QStringLiteral("offscreen")};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms << QStringLiteral("xcb");
    QTextStream out(stdout);
    out << "startup benchmark, median of " << runs << " runs\n";
    for (const QString &platform : platforms) {
        double bare = 0;
        for (const QString mode : {QStringLiteral("bare"), QStringLiteral("text"), QStringLiteral("client")}) {
            std::vector<double> ms;
            std::vector<long> rss;
            for (int i = 0; i < runs; ++i) {
                const Sample s = runOnce(QCoreApplication::applicationFilePath(), mode, platform);
                if (s.ms < 0) {
                    out << platform << " " << mode << ": no frame within 20 s\n";
                    return 1;
                }
                ms.push_back(s.ms);
                rss.push_back(s.rssKb);
            }
            const double m = median(ms);
            if (mode == QLatin1String("bare"))
                bare = m;
            out << QStringLiteral("%1 %2: first frame %3 ms, peak RSS %4 MiB")
                       .arg(platform, -9).arg(mode, -6).arg(m, 0, 'f', 1).arg(median(rss) / 1024.0, 0, 'f', 1);
            if (mode != QLatin1String("bare"))
                out << QStringLiteral("  (%1x the bare window)").arg(m / bare, 0, 'f', 2);
            out << "\n";
            out.flush();
        }
    }
    return 0;
}
