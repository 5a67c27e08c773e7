// The tray icon as a desktop panel sees it: a private D-Bus session with a status-notifier
// watcher of this test's own, the app's tray (in a child process on a virtual X display) and
// the item's properties and menu read and clicked over D-Bus.
#include "private_bus.h"
#include "virtual_display.h"

#include "desktop/desktop_presence.h"

#include <QCoreApplication>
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

// The panel's side of the protocol: items register here.
class Watcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return _items; }
    QString lastService;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // Items name either a bus name or an object path; the sender is where they answer.
        lastService = message.service();
        _items << (service.startsWith(QLatin1Char('/')) ? message.service() + service : service);
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QStringList _items;
};

class TestTray : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<QProcess> _display;
    QProcess _app;
    Watcher _watcher;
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

    // The menu's entries as (id, label), read over the menu protocol.
    QList<std::pair<int, QString>> menuEntries()
    {
        const QString path = itemProperty("Menu").value<QDBusObjectPath>().path();
        QDBusMessage call = QDBusMessage::createMethodCall(_item, path, QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        QList<std::pair<int, QString>> out;
        if (reply.arguments().size() < 2)
            return out;
        _menuPath = path;
        // (revision, (id, {props}, [variant(id, {props}, [...])]))
        const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
        int id = 0;
        QVariantMap props;
        root.beginStructure();
        root >> id >> props;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant child;
            root >> child;
            const QDBusArgument entry = child.variant().value<QDBusArgument>();
            int childId = 0;
            QVariantMap childProps;
            entry.beginStructure();
            entry >> childId >> childProps;
            entry.endStructure();
            out.append({childId, childProps.value(QStringLiteral("label")).toString()});
        }
        root.endArray();
        root.endStructure();
        return out;
    }

    void click(int id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(_item, _menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                           QStringLiteral("Event"));
        call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
        QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }

    QString _menuPath;

    void send(const QByteArray &command)
    {
        _app.write(command + '\n');
        QVERIFY(_app.waitForBytesWritten(2000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"dbus-daemon", "Xvfb"})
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
        QVERIFY2(QTest::qWaitFor([&] { return !_watcher.items().isEmpty(); }, 15000), "the tray item never registered");
        _item = _watcher.lastService;
    }

    void cleanupTestCase()
    {
        if (_app.state() != QProcess::NotRunning) {
            _app.closeWriteChannel();
            if (!_app.waitForFinished(5000)) {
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

    void itemFollowsTheStage()
    {
        QCOMPARE(itemProperty("Status").toString(), QStringLiteral("Active"));
        const QString before = itemProperty("IconName").toString() + tooltipTitle();
        QVERIFY2(tooltipTitle().contains(QStringLiteral("未连接")), qPrintable(tooltipTitle()));
        send("stage connected");
        QVERIFY2(QTest::qWaitFor([&] { return tooltipTitle().contains(QStringLiteral("已连接")); }, 5000),
                 qPrintable(tooltipTitle()));
        QVERIFY(itemProperty("IconName").toString() + tooltipTitle() != before);
    }

    void menuConnectEntryStartsAConnect()
    {
        send("stage disconnected");
        QList<std::pair<int, QString>> entries;
        QVERIFY(QTest::qWaitFor(
            [&] {
                entries = menuEntries();
                return !entries.isEmpty() && entries.first().second == QStringLiteral("连接");
            },
            5000));
        QStringList labels;
        for (const auto &e : entries)
            labels << e.second;
        QVERIFY2(labels.contains(QStringLiteral("显示窗口")) && labels.contains(QStringLiteral("退出")),
                 qPrintable(labels.join(u',')));
        click(entries.first().first);
        QVERIFY2(QTest::qWaitFor([&] { return _app.canReadLine() || _app.waitForReadyRead(100); }, 5000),
                 "no connect request");
        QCOMPARE(_app.readLine().trimmed(), QByteArray("connect requested"));
    }
};

// The app's side, in a child: the real tray component and Desktop state; commands on stdin
// stand in for the VPN service's stages until the test moves on.
static int trayApp(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    qml_register_types_Tarvolix();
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
            QCoreApplication::quit();
            return;
        }
        if (line == "stage connected")
            DesktopPresence::instance()->setStage(VPNStage::connected);
        if (line == "stage disconnected")
            DesktopPresence::instance()->setStage(VPNStage::disconnected);
    });
    QObject::connect(DesktopPresence::instance(), &DesktopPresence::connectionToggleRequested, &app, [] {
        std::printf("connect requested\n");
        std::fflush(stdout);
    });
    return app.exec();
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
