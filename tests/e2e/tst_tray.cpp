// The tray icon as a desktop panel sees it: a private D-Bus session with a status-notifier
// watcher of this test's own, the app's tray (in a child process on a virtual X display) and
// the item's properties and menu read and clicked over D-Bus. The child runs the real VPN
// service (with the scripted engine) and the connect screen's state signed in to the development
// service, so a click on the menu ends in a real connect and the item follows real stages.
#include "await_task.h"
#include "private_bus.h"
#include "scripted_engine.h"
#include "status_notifier_watcher.h"
#include "test_env.h"
#include "virtual_display.h"

#include "backend/backend_client.h"
#include "desktop/desktop_presence.h"
#include "l10n/my_app_state.h"
#include "screens/connect/connect_screen_state.h"
#include "services/app_updater.h"
#include "services/config_service.h"
#include "vpn/vpn_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

void qml_register_types_Tarvolix();

class TestTray : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<QProcess> _display;
    QProcess _app;
    StatusNotifierWatcher _watcher;
    QString _item;

    QVariant itemProperty(const char *name)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(_item, QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    QString tooltipTitle()
    {
        // (icon name, icon pixmaps, title, text)
        const QVariant v = itemProperty("ToolTip");
        const QDBusArgument arg = v.value<QDBusArgument>();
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
        return title + QLatin1Char('|') + text;
    }

    // What the panel draws: the icon's name, or (for an icon from a file) its pixels.
    QByteArray icon()
    {
        QByteArray key = itemProperty("IconName").toString().toUtf8();
        const QDBusArgument arg = itemProperty("IconPixmap").value<QDBusArgument>();
        if (arg.currentType() != QDBusArgument::ArrayType)
            return key;
        arg.beginArray();
        while (!arg.atEnd()) {
            arg.beginStructure();
            int w = 0, h = 0;
            QByteArray bytes;
            arg >> w >> h >> bytes;
            arg.endStructure();
            key += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        }
        arg.endArray();
        return key;
    }

    // The menu's entries as (id, label), read over the menu protocol.
    QList<std::pair<int, QString>> menuEntries()
    {
        _menuPath = itemProperty("Menu").value<QDBusObjectPath>().path();
        return trayMenuEntries(_item, _menuPath);
    }

    void click(int id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(_item, _menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("Event"));
        call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
        QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }

    QString _menuPath;
    QByteArray _serverName;
    QByteArray _catalogName;

    void send(const QByteArray &command)
    {
        _app.write(command + '\n');
        QVERIFY(_app.waitForBytesWritten(2000));
    }

    // The child's next line on stdout that starts with `prefix` (others are passed over), or
    // empty when none came.
    QByteArray lineFrom(const QByteArray &prefix)
    {
        QByteArray found;
        const bool came = QTest::qWaitFor(
            [&] {
                while (found.isEmpty() && _app.canReadLine()) {
                    const QByteArray line = _app.readLine().trimmed();
                    if (line.startsWith(prefix))
                        found = line;
                }
                return !found.isEmpty();
            },
            20000);
        return came ? found : QByteArray();
    }

    QString menuLabels()
    {
        QStringList labels;
        for (const auto &e : menuEntries())
            labels << e.second;
        return labels.join(u',');
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"dbus-daemon", "Xvfb", "python3"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is needed for the tray test").arg(QLatin1String(tool))));
        _bus = std::make_unique<PrivateBus>();
        QVERIFY2(_bus->problem().isEmpty(), qPrintable(_bus->problem()));
        _bus->use();
        qunsetenv("DISPLAY");
        _display = startVirtualDisplay(120);
        QVERIFY2(_display, "no virtual display");

        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &_watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                       | QDBusConnection::ExportAllSignals));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        _app.setProcessEnvironment(env);
        _app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _app.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--tray-app")});
        QVERIFY(_app.waitForStarted(5000));
        const QByteArray ready = lineFrom("ready ");
        QVERIFY2(!ready.isEmpty(), "the child never signed in and chose a server");
        _serverName = ready.mid(6).split('|').value(0);
        _catalogName = ready.mid(6).split('|').value(1);
        QVERIFY2(QTest::qWaitFor([&] { return !_watcher.items().isEmpty(); }, 15000), "the tray item never registered");
        _item = _watcher.lastService;
    }

    void cleanupTestCase()
    {
        if (_app.state() != QProcess::NotRunning) {
            _app.closeWriteChannel();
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

    // At rest (the engine reported `prepare` when the service started) the item says not
    // connected and offers to connect to the chosen server. A click on that entry goes through
    // the connect screen to the service, which hands the engine a profile for it.
    void menuConnectEntryStartsAConnect()
    {
        QCOMPARE(itemProperty("Status").toString(), QStringLiteral("Active"));
        const QString server = QString::fromUtf8(_serverName);
        QVERIFY2(tooltipTitle().contains(server), qPrintable(tooltipTitle()));
        QVERIFY(server != QString::fromUtf8(_catalogName)); // "德国", not "Germany"
        QVERIFY2(!tooltipTitle().contains(QString::fromUtf8(_catalogName)), qPrintable(tooltipTitle()));
        QVERIFY2(tooltipTitle().contains(QStringLiteral("未连接")), qPrintable(tooltipTitle()));
        QList<std::pair<int, QString>> entries = menuEntries();
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.first().second, QStringLiteral("连接到") + server);
        QVERIFY2(menuLabels().contains(QStringLiteral("显示窗口")) && menuLabels().contains(QStringLiteral("退出")),
                 qPrintable(menuLabels()));

        click(entries.first().first);
        const QByteArray stage = lineFrom("stage authorizing");
        QVERIFY2(stage.contains(" calls connect "), stage.constData());
        QVERIFY2(QTest::qWaitFor([&] { return tooltipTitle().contains(QStringLiteral("连接中")); }, 5000),
                 qPrintable(tooltipTitle()));
    }

    // The engine's own stages reach the item through the service: connected, then (after a click
    // on the entry, which now disconnects) disconnected, each with its icon, text and entry.
    void itemFollowsTheServiceStage()
    {
        const QByteArray connectingIcon = icon();
        QVERIFY(!connectingIcon.isEmpty());
        send("engine connected");
        QVERIFY(!lineFrom("stage connected").isEmpty());
        QVERIFY2(QTest::qWaitFor([&] { return tooltipTitle().contains(QStringLiteral("已连接")); }, 5000),
                 qPrintable(tooltipTitle()));
        const QByteArray connectedIcon = icon();
        QVERIFY(connectedIcon != connectingIcon);
        QList<std::pair<int, QString>> entries;
        const auto firstEntryIs = [&](const QString &label) {
            return QTest::qWaitFor(
                [&] {
                    entries = menuEntries();
                    return !entries.isEmpty() && entries.first().second == label;
                },
                5000);
        };
        QVERIFY2(firstEntryIs(QStringLiteral("断开连接")), qPrintable(menuLabels()));

        click(entries.first().first);
        const QByteArray stage = lineFrom("stage disconnected");
        QVERIFY2(stage.endsWith(",disconnect"), stage.constData());
        QVERIFY2(QTest::qWaitFor([&] { return tooltipTitle().contains(QStringLiteral("未连接")); }, 5000),
                 qPrintable(tooltipTitle()));
        const QByteArray idleIcon = icon();
        QVERIFY(idleIcon != connectedIcon && idleIcon != connectingIcon);
        QVERIFY2(firstEntryIs(QStringLiteral("连接到") + QString::fromUtf8(_serverName)), qPrintable(menuLabels()));
    }
};

// The app's side, in a child: the real tray component and Desktop state over the real VPN
// service, with the connect screen's state answering the tray's toggle as in the app. Every
// stage the service reports goes to stdout with the engine's calls so far; "engine <stage>" on
// stdin makes the engine report that stage.
static int trayApp(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    qml_register_types_Tarvolix();
    MyAppState::instance()->setLocale(QStringLiteral("zh"));
    // The keyring stays out of reach, but the tray needs the test's own bus.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    TestEnv env;
    if (!env.isolate())
        return 2;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    DevServer &server = env.startServer();
    if (!server.isReady())
        return 2;
    AppUpdater::setManifestUrlForTesting(server.siteUrl() + QStringLiteral("/version.json"));
    ConnectScreenState::setReachabilityForTesting([] { return true; });

    auto scripted = std::make_shared<ScriptedEngine>();
    VpnService &vpn = VpnService::instance();
    vpn.engineFactory = [scripted] { return scripted; };
    vpn.issueProfile = &ConfigService::issue;
    std::unique_ptr<BackendClient> client;
    try {
        client = env.client(QStringLiteral("demo@tarvolix.test"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sign-in failed: %s\n", e.what());
        return 2;
    }
    TestEnv::shareClient(client.get());

    int code = 0;
    {
        ConnectScreenState screen;
        screen.start();
        if (!QTest::qWaitFor([&] { return screen.selection()->loaded() && ConnectScreenState::follower() == &screen; },
                             15000)
            || screen.selection()->serverList().isEmpty()) {
            std::fprintf(stderr, "the connect screen never became ready\n");
            return 2;
        }
        screen.selection()->select(0);
        QObject::connect(&vpn, &VpnService::stageChanged, &app, [&vpn, scripted] {
            const std::optional<VPNStage> s = vpn.stage();
            std::printf("stage %s calls %s\n", s ? qPrintable(vpnStageName(*s)) : "none",
                        qPrintable(scripted->calls.join(u',')));
            std::fflush(stdout);
        });
        // The tray names the server in the interface language; the catalog's own name follows.
        std::printf("ready %s|%s\n", qPrintable(screen.selection()->selectedCountry()),
                    qPrintable(screen.selection()->selectedName()));
        std::fflush(stdout);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tarvolix\nTrayIcon {}", QUrl());
        std::unique_ptr<QObject> tray(component.create());
        if (!tray) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 2;
        }
        QSocketNotifier input(0, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            std::string line;
            if (!std::getline(std::cin, line)) {
                input.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
            if (line == "engine connected")
                scripted->report(VPNStage::connected);
        });
        code = app.exec();
    }
    awaitTask(vpn.dispose());
    TestEnv::shareClient(nullptr);
    return code;
}

int main(int argc, char *argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], "--tray-app") == 0)
        return trayApp(argc, argv);
    QCoreApplication app(argc, argv);
    TestTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
