/*
 * Runs NotificationService against a notification server played by the test on a private session
 * bus. FakeNotifier records every Notify call and keeps the visible notices by id, so a test can
 * tell a replaced notice from an additional one. The tests go through three situations: no bus, a
 * bus without a server, and a bus whose server later leaves. The service keeps its state
 * statically, so init() resets it before each test, and a server's connection is closed at the end
 * of its test to free the bus name for the next.
 */
#include "services/notification_service.h"
#include "await_task.h"
#include "private_bus.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QCoroTask>
#include <QtTest>

// Plays the desktop's notification server on a private session bus and keeps what is on screen.
class FakeNotifier : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        // 0 for a new notice, otherwise the id of the notice it should take the place of.
        uint replacesId;
        QString summary;
        QString body;
    };
    // Every call in order of arrival, even when it replaced an earlier notice.
    QList<Call> calls;
    QMap<uint, QString> onScreen; // id -> summary

public Q_SLOTS:
    // The parameter types make up the D-Bus signature that callers rely on, so the unused ones are
    // left unnamed but must stay.
    uint Notify(const QString &, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        calls.append({replacesId, summary, body});
        // An id that is on screen is used again, any other value gets a new one. The first call
        // passes 0 and gets 41; a second call passing 41 gets 41 back and overwrites the summary,
        // so one entry remains.
        const uint id = onScreen.contains(replacesId) ? replacesId : _next++;
        onScreen.insert(id, summary);
        return id;
    }
    // Qt D-Bus sends the return value first and then the three reference parameters, four strings
    // in all.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-notifier");
    }

private:
    // Must not start at 0, which in replacesId means that there is no earlier notice.
    uint _next = 41;
};

class TestNotificationService : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> _bus;
    QString _address;
    QTemporaryDir _runtime;

    // Named apart from init(), which Qt Test calls by itself before each test.
    static void init_() { awaitTask(NotificationService::initialize()); }
    static void show(const QString &t, const QString &b) { awaitTask(NotificationService::showVpnNotification(t, b)); }

    // A private bus of this test's own, so nothing reaches the desktop of whoever runs it.
    void usePrivateBus()
    {
        // One bus serves the whole class; it is started when first needed and then used again.
        if (!_bus) {
            _bus = std::make_unique<PrivateBus>();
            QVERIFY2(_bus->problem().isEmpty(), qPrintable(_bus->problem()));
            _address = _bus->address();
        }
        _bus->use();
    }

    // Serves org.freedesktop.Notifications on the private bus from a connection of its own.
    static bool serve(FakeNotifier &notifier, const QString &address, const QString &connection)
    {
        // The connection is kept by Qt under its name after this local object goes, until
        // disconnectFromBus() is called with that name.
        QDBusConnection server = QDBusConnection::connectToBus(address, connection);
        // The object is registered before the bus name, so whoever sees the name can already reach
        // the object.
        return server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifier,
                                     QDBusConnection::ExportAllSlots)
            && server.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // No desktop session to fall back on: no X11 autolaunch, no per-user bus socket.
        qunsetenv("DISPLAY");
        // An empty directory, so no bus socket can be found in it.
        qputenv("XDG_RUNTIME_DIR", _runtime.path().toUtf8());
    }

    void init() { NotificationService::resetForTesting(); }

    void withoutABusNoticesAreSkipped()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QTest::ignoreMessage(
            QtDebugMsg,
            QRegularExpression(QStringLiteral("^NotificationService: initialize failed — no D-Bus session bus")));
        init_();
        QVERIFY(!NotificationService::isInitialized());
        QTest::ignoreMessage(QtDebugMsg, "NotificationService: skipped, not initialized");
        // Without initialization a notice is only logged as skipped; the caller gets no error.
        show(QStringLiteral("VPN Connected"), QStringLiteral("Connected to Japan"));
    }

    void withoutAServerNothingIsShownEvenOnceOneAppears()
    {
        usePrivateBus();
        // The bus itself works here, but nobody owns the notification name, so the error comes
        // from the bus.
        QTest::ignoreMessage(
            QtDebugMsg,
            QRegularExpression(QStringLiteral(
                "^NotificationService: initialize failed — org\\.freedesktop\\.DBus\\.Error\\.ServiceUnknown: ")));
        init_();
        QVERIFY(!NotificationService::isInitialized());

        FakeNotifier notifier;
        // The server appears after initialize() has failed. The empty call list below shows that
        // showVpnNotification() does not try to initialize again.
        QVERIFY(serve(notifier, _address, QStringLiteral("late-server")));
        QTest::ignoreMessage(QtDebugMsg, "NotificationService: skipped, not initialized");
        show(QStringLiteral("VPN Connected"), QStringLiteral("Connected to Japan"));
        QVERIFY(notifier.calls.isEmpty());
        // Gives up the bus name, which the next test registers for itself.
        QDBusConnection::disconnectFromBus(QStringLiteral("late-server"));
    }

    void connectThenDisconnectLeavesOneNotice()
    {
        usePrivateBus();
        FakeNotifier notifier;
        QVERIFY(serve(notifier, _address, QStringLiteral("server")));

        init_();
        QVERIFY(NotificationService::isInitialized());
        show(QStringLiteral("VPN Connected"), QStringLiteral("Connected to Japan"));
        show(QStringLiteral("VPN Disconnected"), QStringLiteral("Disconnected from Japan"));

        QCOMPARE(notifier.calls.size(), 2);
        QCOMPARE(notifier.calls[0].replacesId, 0u);
        // The second notice passes the id that the server returned for the first, so it takes its
        // place.
        QCOMPARE(notifier.calls[1].replacesId, 41u);
        QCOMPARE(notifier.calls[1].body, QStringLiteral("Disconnected from Japan"));
        QCOMPARE(notifier.onScreen.values(), QStringList{QStringLiteral("VPN Disconnected")});

        // The server goes away: the notice is logged and dropped, nothing escapes.
        QVERIFY(QDBusConnection(QStringLiteral("server"))
                    .unregisterService(QStringLiteral("org.freedesktop.Notifications")));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral(
                                 "^Failed to show notification: org\\.freedesktop\\.DBus\\.Error\\.ServiceUnknown: ")));
        show(QStringLiteral("VPN Connected"), QStringLiteral("Connected to Japan"));
        // The third notice did not reach the notifier, although its object is still registered.
        QCOMPARE(notifier.calls.size(), 2);
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }

    void cleanupTestCase()
    {
        // The service lets go of its state before the bus is shut down.
        NotificationService::resetForTesting();
        _bus.reset();
    }
};

QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notification_service.moc"
