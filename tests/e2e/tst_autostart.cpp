// Started at login: the built app, run with the command line of the autostart entry it writes,
// on a virtual X display with a status-notifier watcher of the test's own, comes up in the tray
// and maps no window until the user asks for it through the tray. Then a second start of the
// same binary hands over to it, and a killed first one does not block the next.
#include "private_bus.h"
#include "status_notifier_watcher.h"
#include "test_env.h"
#include "virtual_display.h"

#include "desktop/autostart.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString kBinary = QStringLiteral(TARVOLIX_BINARY_DIR "/tarvolix-vpn");

// Whether the X display shows a window titled `title` (mapped and viewable).
bool windowShown(const QString &title)
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(5000))
        return false;
    const QString quoted = QLatin1Char('"') + title + QLatin1Char('"');
    const QStringList lines = QString::fromLocal8Bit(tree.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("0x")) || !trimmed.contains(quoted))
            continue;
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), trimmed.section(QLatin1Char(' '), 0, 0)});
        if (info.waitForFinished(5000) && info.readAllStandardOutput().contains("Map State: IsViewable"))
            return true;
    }
    return false;
}

} // namespace

class TestAutostart : public QObject {
    Q_OBJECT

    TestEnv _env;
    QTemporaryDir _home;
    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<QProcess> _display;
    StatusNotifierWatcher _watcher;
    QProcess _app;
    QByteArray _output;

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"dbus-daemon", "Xvfb", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is needed for the start-at-login test").arg(QLatin1String(tool))));
        if (!QFileInfo(kBinary).isExecutable())
            QSKIP("the app is not built");
        QVERIFY(_env.isolate());
        QVERIFY(_home.isValid());
        // The app's settings, log files, autostart entry and instance lock all land in here.
        qputenv("HOME", _home.path().toUtf8());
        for (const char *dir : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = _home.path() + QLatin1Char('/') + QString::fromLatin1(dir).toLower();
            QVERIFY(QDir().mkpath(path));
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(dir, path.toUtf8());
        }
        _bus = std::make_unique<PrivateBus>();
        QVERIFY2(_bus->problem().isEmpty(), qPrintable(_bus->problem()));
        _bus->use();
        qunsetenv("DISPLAY");
        _display = startVirtualDisplay(140);
        QVERIFY2(_display, "no virtual display");
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &_watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                       | QDBusConnection::ExportAllSignals));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }

    void cleanupTestCase()
    {
        if (_app.state() != QProcess::NotRunning) {
            _app.terminate();
            if (!_app.waitForFinished(10000)) {
                _app.kill();
                _app.waitForFinished(3000);
            }
        }
        if (_display) {
            _display->terminate();
            _display->waitForFinished(3000);
        }
        _bus.reset();
    }

    void entryCommandStartsHiddenInTheTray()
    {
        QVERIFY(autostart::setEnabled(true, kBinary));
        QFile entry(autostart::entryPath());
        QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(autostart::entryPath()));
        const QRegularExpressionMatch exec =
            QRegularExpression(QStringLiteral("^Exec=(.*)$"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(entry.readAll()));
        QVERIFY(exec.hasMatch());
        QStringList command = QProcess::splitCommand(exec.captured(1));
        QVERIFY2(command.size() >= 2 && command.first() == kBinary, qPrintable(exec.captured(1)));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        _app.setProcessEnvironment(env);
        _app.setProcessChannelMode(QProcess::MergedChannels);
        connect(&_app, &QProcess::readyRead, this, [this] { _output += _app.readAll(); });
        _app.start(command.takeFirst(), command);
        QVERIFY(_app.waitForStarted(5000));

        // Up and settled: the tray item is registered and start-up has chosen its control plane.
        QVERIFY2(QTest::qWaitFor([&] { return !_watcher.items().isEmpty(); }, 20000), _output.constData());
        QVERIFY2(QTest::qWaitFor([&] { return _output.contains("main: control plane at "); }, 20000),
                 _output.constData());
        QVERIFY2(_output.contains("DesktopPresence: tray icon shown"), _output.constData());
        QVERIFY2(!windowShown(QStringLiteral("TarvolixVPN")), _output.constData());

        // The user clicks the tray item: now the window shows (so the check above sees windows).
        QDBusMessage activate =
            QDBusMessage::createMethodCall(_watcher.lastService, QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        activate << 0 << 0;
        QDBusConnection::sessionBus().call(activate, QDBus::Block, 5000);
        QVERIFY2(QTest::qWaitFor([] { return windowShown(QStringLiteral("TarvolixVPN")); }, 10000),
                 _output.constData());
        QCOMPARE(_app.state(), QProcess::Running);
    }

    // A second start hands over to the running app and ends at once; once the first is killed,
    // the hand-over point it left behind does not stop the next start.
    void oneInstancePerUser()
    {
        QCOMPARE(_app.state(), QProcess::Running);
        QProcess second;
        second.setProcessEnvironment(_app.processEnvironment());
        second.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        second.start(kBinary, {});
        QVERIFY(second.waitForFinished(5000));
        const qint64 took = clock.elapsed();
        const QByteArray said = second.readAll();
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(said.contains("main: another instance runs; asked it to show its window"), said.constData());
        // Within a second on an idle machine (about a fifth of one here); the bound leaves room
        // for a loaded CI machine.
        QVERIFY2(took < 3000, qPrintable(QStringLiteral("the second start took %1 ms").arg(took)));
        QVERIFY2(QTest::qWaitFor([&] { return _output.contains("SingleInstance: a second start handed over"); }, 5000),
                 _output.constData());

        ::kill(pid_t(_app.processId()), SIGKILL);
        QVERIFY(_app.waitForFinished(5000));
        QProcess next;
        next.setProcessEnvironment(_app.processEnvironment());
        next.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray nextSaid;
        connect(&next, &QProcess::readyRead, this, [&] { nextSaid += next.readAll(); });
        next.start(kBinary, {QStringLiteral("--autostart")});
        QVERIFY(next.waitForStarted(5000));
        QVERIFY2(QTest::qWaitFor([&] { return nextSaid.contains("main: control plane at "); }, 20000),
                 nextSaid.constData());
        QCOMPARE(next.state(), QProcess::Running);
        QVERIFY(!nextSaid.contains("another instance runs"));
        next.terminate();
        if (!next.waitForFinished(10000)) {
            next.kill();
            next.waitForFinished(3000);
        }
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestAutostart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_autostart.moc"
