// Quitting the built app for real: on a virtual X display with a private D-Bus session, closing
// its window with no tray on the bus, choosing the tray's Quit, and SIGTERM while a real tunnel
// is up (the app then runs inside the tunnel lab's client namespace, with the development
// service reached through a relay there). Each time the process must end with 0, and no openvpn
// of its may be left.
#include "await_task.h"
#include "netns_lab.h"
#include "private_bus.h"
#include "status_notifier_watcher.h"
#include "virtual_display.h"

#include "backend/backend_client.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBinary = QStringLiteral(TARVOLIX_BINARY_DIR "/tarvolix-vpn");
constexpr int kQuitLimitMs = 20000; // the app's own bound is 10 s; this leaves room for a slow machine

// The X window id of a mapped window titled `title`, or empty.
QString windowId(const QString &title)
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(5000))
        return {};
    const QString quoted = QLatin1Char('"') + title + QLatin1Char('"');
    for (const QString &line : QString::fromLocal8Bit(tree.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("0x")) || !trimmed.contains(quoted))
            continue;
        const QString id = trimmed.section(QLatin1Char(' '), 0, 0);
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (info.waitForFinished(5000) && info.readAllStandardOutput().contains("Map State: IsViewable"))
            return id;
    }
    return {};
}

// What a window manager sends when the user clicks a window's close button.
bool askWindowToClose(const QString &id)
{
    static const char *script = R"(
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = int(sys.argv[1], 16)
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, e.xclient.window, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
)";
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), id});
    return python.waitForFinished(5000) && python.exitCode() == 0;
}

// openvpn processes in the network namespace `netns`.
QList<qint64> openVpnsIn(const QString &netns)
{
    struct stat wanted = {};
    if (::stat(QFile::encodeName(QStringLiteral("/var/run/netns/") + netns).constData(), &wanted) != 0)
        return {};
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "openvpn")
            continue;
        struct stat ns = {};
        if (::stat(QFile::encodeName(QStringLiteral("/proc/%1/ns/net").arg(pid)).constData(), &ns) == 0
            && ns.st_ino == wanted.st_ino && ns.st_dev == wanted.st_dev)
            found << pid;
    }
    return found;
}

// Inside a namespace, 127.0.0.1:<port> leads to the development service on the test's own
// loopback: the app in the client namespace reaches its baked-in address through this.
class LoopbackRelay final : public QObject {
public:
    bool listenInside(const QString &netns, quint16 port, quint16 target)
    {
        _target = target;
        const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there =
            ::open(QFile::encodeName(QStringLiteral("/var/run/netns/") + netns).constData(), O_RDONLY | O_CLOEXEC);
        bool listening = false;
        if (home >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
            auto *server = new QTcpServer(this);
            listening = server->listen(QHostAddress::LocalHost, port);
            connect(server, &QTcpServer::newConnection, this, [this, server] {
                while (QTcpSocket *inside = server->nextPendingConnection())
                    pair(inside);
            });
            if (::setns(home, CLONE_NEWNET) != 0)
                qFatal("cannot return to the test's own network namespace");
        }
        for (const int fd : {home, there})
            if (fd >= 0)
                ::close(fd);
        return listening;
    }

private:
    void pair(QTcpSocket *inside)
    {
        auto *outside = new QTcpSocket(inside);
        connect(inside, &QTcpSocket::readyRead, outside, [inside, outside] {
            if (outside->state() == QAbstractSocket::ConnectedState)
                outside->write(inside->readAll());
        });
        connect(outside, &QTcpSocket::connected, inside, [inside, outside] { outside->write(inside->readAll()); });
        connect(outside, &QTcpSocket::readyRead, inside, [inside, outside] { inside->write(outside->readAll()); });
        connect(outside, &QTcpSocket::disconnected, inside, [inside] { inside->disconnectFromHost(); });
        connect(inside, &QTcpSocket::disconnected, inside, [inside, outside] {
            outside->disconnectFromHost();
            inside->deleteLater();
        });
        outside->connectToHost(QHostAddress::LocalHost, _target);
    }

    quint16 _target = 0;
};

} // namespace

class TestQuit : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<QProcess> _display;
    StatusNotifierWatcher _watcher;
    bool _watching = false;
    QProcess _app;
    QByteArray _output;

    QProcessEnvironment appEnvironment(const QString &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        return env;
    }

    void startApp(const QProcessEnvironment &env, const QStringList &prefix = {})
    {
        _output.clear();
        _app.setProcessEnvironment(env);
        _app.setProcessChannelMode(QProcess::MergedChannels);
        QStringList command = prefix + QStringList{kBinary};
        _app.start(command.takeFirst(), command);
        QVERIFY(_app.waitForStarted(5000));
    }

    bool saw(const char *text, int limitMs = 30000)
    {
        return QTest::qWaitFor([&] { return _output.contains(text); }, limitMs);
    }

    void registerTrayWatcher()
    {
        if (_watching)
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &_watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                       | QDBusConnection::ExportAllSignals));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        _watching = true;
    }

    // The tray menu's entries as (id, label), and a click on one.
    QList<std::pair<int, QString>> menuEntries(QString *path)
    {
        QDBusMessage get =
            QDBusMessage::createMethodCall(_watcher.lastService, QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage menu = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
        if (menu.arguments().isEmpty())
            return {};
        *path = menu.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        return trayMenuEntries(_watcher.lastService, *path);
    }

    // Clicks the first tray entry whose label starts with `label`; false when there is none.
    bool clickTray(const QString &label)
    {
        QString path;
        for (const auto &[id, text] : menuEntries(&path)) {
            if (!text.startsWith(label))
                continue;
            QDBusMessage call = QDBusMessage::createMethodCall(
                _watcher.lastService, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
            call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
            QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
            return true;
        }
        return false;
    }

    // The tray item's tooltip title, as a panel shows it.
    QString tooltip()
    {
        QDBusMessage get =
            QDBusMessage::createMethodCall(_watcher.lastService, QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
        if (reply.arguments().isEmpty())
            return {};
        // (icon name, icon pixmaps, title, text)
        const QDBusArgument arg = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
        QString iconName, title, text;
        arg.beginStructure();
        arg >> iconName;
        arg.beginArray();
        while (!arg.atEnd()) {
            arg.beginStructure();
            int w = 0, h = 0;
            QByteArray bytes;
            arg >> w >> h >> bytes;
            arg.endStructure();
        }
        arg.endArray();
        arg >> title >> text;
        arg.endStructure();
        return title;
    }

    void expectCleanExit()
    {
        QVERIFY2(_app.waitForFinished(kQuitLimitMs), _output.constData());
        QCOMPARE(_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(_app.exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"dbus-daemon", "Xvfb", "xwininfo", "python3"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is needed for the quit tests").arg(QLatin1String(tool))));
        if (!QFileInfo(kBinary).isExecutable())
            QSKIP("the app is not built");
        QVERIFY(_home.isValid());
        _bus = std::make_unique<PrivateBus>();
        QVERIFY2(_bus->problem().isEmpty(), qPrintable(_bus->problem()));
        _bus->use();
        qunsetenv("DISPLAY");
        _display = startVirtualDisplay(160);
        QVERIFY2(_display, "no virtual display");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        connect(&_app, &QProcess::readyRead, this, [this] { _output += _app.readAll(); });
    }

    void cleanup()
    {
        if (_app.state() != QProcess::NotRunning) {
            _app.kill();
            _app.waitForFinished(3000);
        }
    }

    void cleanupTestCase()
    {
        if (_display) {
            _display->terminate();
            _display->waitForFinished(3000);
        }
        _bus.reset();
    }

    // No tray on the bus: the window's close button is the way out, and it is one.
    void closingTheWindowWithoutATrayQuits()
    {
        QProcessEnvironment env = appEnvironment(_home.filePath(QStringLiteral("no-tray")));
        env.insert(QStringLiteral("TVX_CONFIG_DIR"), _home.filePath(QStringLiteral("no-tray/config")));
        startApp(env);
        QString id;
        QVERIFY2(QTest::qWaitFor([&] { return !(id = windowId(QStringLiteral("TarvolixVPN"))).isEmpty(); }, 20000),
                 _output.constData());
        QVERIFY2(saw("main: control plane at "), _output.constData());
        QVERIFY(askWindowToClose(id));
        expectCleanExit();
        QVERIFY2(_output.contains("DesktopPresence: quit"), _output.constData());
    }

    // The tray's Quit ends the app, and a signal that comes while it is ending changes nothing.
    void traysQuitQuitsAndASecondQuitIsHarmless()
    {
        registerTrayWatcher();
        QProcessEnvironment env = appEnvironment(_home.filePath(QStringLiteral("tray")));
        env.insert(QStringLiteral("TVX_CONFIG_DIR"), _home.filePath(QStringLiteral("tray/config")));
        const int itemsBefore = _watcher.items().size();
        startApp(env);
        QVERIFY2(QTest::qWaitFor([&] { return _watcher.items().size() > itemsBefore; }, 20000), _output.constData());
        QVERIFY2(saw("main: control plane at "), _output.constData());
        QVERIFY2(QTest::qWaitFor([&] { return clickTray(QStringLiteral("退出")); }, 10000), _output.constData());
        ::kill(pid_t(_app.processId()), SIGTERM);
        expectCleanExit();
    }

    // logind announces the shutdown on the system bus (a stand-in on a private one here).
    void shutdownAnnouncementQuits()
    {
        PrivateBus system(PrivateBus::Kind::system);
        QVERIFY2(system.problem().isEmpty(), qPrintable(system.problem()));
        QDBusConnection login1 = QDBusConnection::connectToBus(system.address(), QStringLiteral("login1"));
        QVERIFY2(login1.isConnected(), qPrintable(login1.lastError().message()));
        QVERIFY(login1.registerService(QStringLiteral("org.freedesktop.login1")));
        QProcessEnvironment env = appEnvironment(_home.filePath(QStringLiteral("shutdown")));
        env.insert(QStringLiteral("TVX_CONFIG_DIR"), _home.filePath(QStringLiteral("shutdown/config")));
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), system.address());
        startApp(env);
        QVERIFY2(saw("main: control plane at "), _output.constData());
        QDBusMessage announce = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                                           QStringLiteral("PrepareForShutdown"));
        announce << true;
        // The app follows the signal once it is up; announce until it goes.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         login1.send(announce);
                         return _app.waitForFinished(300);
                     },
                     kQuitLimitMs),
                 _output.constData());
        QCOMPARE(_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(_app.exitCode(), 0);
        QVERIFY2(_output.contains("QuitTriggers: the system shuts down"), _output.constData());
        QDBusConnection::disconnectFromBus(QStringLiteral("login1"));
    }

    // Log-out and shutdown send SIGTERM: a tunnel that is up is stopped first, then the app ends.
    // Also when the stop hangs (openvpn frozen, so it ignores being told to end): the app ends
    // anyway, within its bound, and the tunnel is left for the next start to find.
    void sigtermStopsTheTunnelThenEnds_data()
    {
        QTest::addColumn<bool>("openvpnFrozen");
        QTest::newRow("the stop works") << false;
        QTest::newRow("the stop hangs") << true;
    }
    void sigtermStopsTheTunnelThenEnds()
    {
        QFETCH(bool, openvpnFrozen);
        TunnelLab lab;
        if (!lab.problem().isEmpty())
            QSKIP(qPrintable(lab.problem()));
        _bus->use(); // the lab keeps its own processes off every bus; the app needs ours
        registerTrayWatcher();
        // The session the app starts with is the lab's sign-in, in the file store both read.
        QVERIFY(BackendClient::instance());
        awaitTask(BackendClient::instance()->flushStore(std::chrono::seconds(5)));
        const quint16 devPort = QUrl(lab.devServer().siteUrl()).port();
        LoopbackRelay relay;
        QVERIFY(relay.listenInside(lab.client().name(), 54321, devPort));
        QVERIFY(relay.listenInside(lab.client().name(), devPort, devPort));

        QProcessEnvironment env = appEnvironment(lab.home());
        env.insert(QStringLiteral("TVX_CONFIG_DIR"), qEnvironmentVariable("TVX_CONFIG_DIR"));
        const int itemsBefore = _watcher.items().size();
        startApp(
            env,
            QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), lab.client().name()});
        QVERIFY2(QTest::qWaitFor([&] { return _watcher.items().size() > itemsBefore; }, 20000), _output.constData());
        QVERIFY2(saw("ConnectScreen: VPN service ready"), _output.constData());
        QVERIFY2(QTest::qWaitFor([&] { return clickTray(QStringLiteral("连接到")); }, 20000), _output.constData());
        QVERIFY2(QTest::qWaitFor([&] { return tooltip().contains(QStringLiteral("已连接")); }, kConnectLimitMs),
                 qPrintable(tooltip() + QLatin1Char('\n') + QString::fromUtf8(_output)));
        QVERIFY2(!openVpnsIn(lab.client().name()).isEmpty(), _output.constData());

        // Signed in with a tray, the window's close only hides it: the tunnel stays up.
        const QString id = windowId(QStringLiteral("TarvolixVPN"));
        QVERIFY(!id.isEmpty());
        QVERIFY(askWindowToClose(id));
        QVERIFY(QTest::qWaitFor([] { return windowId(QStringLiteral("TarvolixVPN")).isEmpty(); }, 5000));
        QCOMPARE(_app.state(), QProcess::Running);
        QVERIFY(!openVpnsIn(lab.client().name()).isEmpty());

        const QList<qint64> openvpns = openVpnsIn(lab.client().name());
        if (openvpnFrozen)
            for (const qint64 pid : openvpns)
                ::kill(pid_t(pid), SIGSTOP);
        ::kill(pid_t(_app.processId()), SIGTERM);
        expectCleanExit();
        QVERIFY2(_output.contains("DesktopPresence: quit: stopping the tunnel first"), _output.constData());
        if (openvpnFrozen) {
            for (const qint64 pid : openvpns)
                ::kill(pid_t(pid), SIGKILL); // the lab's namespace goes with the test
            return;
        }
        QVERIFY2(QTest::qWaitFor([&] { return openVpnsIn(lab.client().name()).isEmpty(); }, 5000), _output.constData());
    }
};

QTEST_GUILESS_MAIN(TestQuit)
#include "tst_quit.moc"
