// Sleep and wake with a real tunnel: a stand-in org.freedesktop.login1 on a private system bus
// (a dbus-daemon this test starts) sends PrepareForSleep as logind does, to the VPN service's
// own sleep watch. While the "machine" sleeps its openvpn is frozen and the server is away;
// after the wake the client is connected again without the user doing anything.
#include "l10n/my_app_state.h"
#include "await_task.h"
#include "netns_lab.h"
#include "private_bus.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QTest>

#include <csignal>

namespace {

// Whether the service logged that it saw the wake.
bool gWokeSeen = false;
QtMessageHandler gPreviousHandler = nullptr;

void watchForWake(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("VpnService: the machine woke")))
        gWokeSeen = true;
    gPreviousHandler(type, context, message);
}

} // namespace

class TestVpnSleepWake : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> _bus;
    std::unique_ptr<TunnelLab> _lab;
    std::unique_ptr<VpnService> _service;
    QStringList _notices;
    QList<VPNStage> _stages;

    bool waitFor(VPNStage stage, int ms = kConnectLimitMs)
    {
        return QTest::qWaitFor([&] { return _service->stage() == stage; }, ms);
    }

    // What logind sends before the machine sleeps (true) and after it woke (false).
    bool prepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        QDBusConnection login1(QStringLiteral("login1"));
        if (!login1.send(signal))
            return false;
        // A round trip to the bus: the signal has left before it answers.
        const QDBusMessage id = login1.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        return id.type() == QDBusMessage::ReplyMessage;
    }

    void signalClient(int signal)
    {
        for (const qint64 pid : _lab->clientOpenVpns())
            ::kill(pid_t(pid), signal);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("tunnel tests skipped: ") + missing));
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        gPreviousHandler = qInstallMessageHandler(&watchForWake);
        // Before anything in this process opens the system bus.
        _bus = std::make_unique<PrivateBus>(PrivateBus::Kind::system);
        QVERIFY2(_bus->problem().isEmpty(), qPrintable(_bus->problem()));
        _bus->use();
        QDBusConnection login1 = QDBusConnection::connectToBus(_bus->address(), QStringLiteral("login1"));
        QVERIFY2(login1.isConnected(), qPrintable(login1.lastError().message()));
        QVERIFY(login1.registerService(QStringLiteral("org.freedesktop.login1")));
        _lab = std::make_unique<TunnelLab>();
        QVERIFY2(_lab->problem().isEmpty(), qPrintable(_lab->problem()));
    }
    void cleanupTestCase()
    {
        _service.reset();
        _lab.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("login1"));
        _bus.reset();
    }

    void init()
    {
        _lab->clean();
        _notices.clear();
        _stages.clear();
        _service = std::make_unique<VpnService>();
        const VpnPlatform platform = _lab->platform();
        _service->engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
        _service->platformConnectivity = [] { return std::unique_ptr<ConnectivityStream>(); };
        // platformSleep stays the real one: logind's signal on the (private) system bus.
        connect(_service.get(), &VpnService::noticePosted, this, [this](const QString &text) { _notices << text; });
        connect(_service.get(), &VpnService::stageChanged, this, [this](VPNStage stage) { _stages << stage; });
        awaitTask(_service->initialize());
    }

    void cleanup()
    {
        if (!_service)
            return;
        _lab->resumeServer();
        signalClient(SIGCONT);
        _service->disconnect();
        QVERIFY(waitFor(VPNStage::disconnected, 10000));
        _service.reset();
    }

    // The machine sleeps with the tunnel up; meanwhile the server goes away and comes back.
    // Frozen openvpn wakes to a stale tunnel and restores it itself (the service only looks);
    // an openvpn that died in its sleep is reconnected through the network-return path.
    void connectedAgainAfterWake_data()
    {
        QTest::addColumn<bool>("diesAsleep");
        QTest::newRow("openvpn restores the tunnel") << false;
        QTest::newRow("openvpn died during the sleep") << true;
    }
    void connectedAgainAfterWake()
    {
        QFETCH(bool, diesAsleep);
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        QVERIFY(prepareForSleep(true));
        QTest::qWait(200);
        signalClient(SIGSTOP); // the machine sleeps: its processes stand still
        _lab->pauseServer();
        QTest::qWait(12000); // longer than the tunnel's ping-restart (10 s)
        _lab->resumeServer();
        if (diesAsleep)
            signalClient(SIGKILL);
        signalClient(SIGCONT);
        _stages.clear();
        gWokeSeen = false;
        if (!diesAsleep)
            QTest::ignoreMessage(QtDebugMsg, "VpnService: the machine woke; the tunnel is up or on its way back");
        QVERIFY(prepareForSleep(false));
        QVERIFY(QTest::qWaitFor([] { return gWokeSeen; }, 5000));
        if (diesAsleep) {
            // Whether the engine or the wake noticed first, it is one attempt.
            const QString attempt = QStringLiteral("Reconnecting… (attempt 1 of 5)");
            QVERIFY(QTest::qWaitFor([&] { return _notices.contains(attempt); }, 10000));
            QVERIFY(!_notices.contains(QStringLiteral("Reconnecting… (attempt 2 of 5)")));
        }
        QVERIFY(waitFor(VPNStage::connected, 60000));
        QCOMPARE(_lab->clientOpenVpns().size(), 1);
        QVERIFY(_lab->pingThroughTunnel());
        if (!diesAsleep) {
            QVERIFY(_notices.isEmpty()); // no policy attempt
            QVERIFY(!_stages.contains(VPNStage::disconnected) && !_stages.contains(VPNStage::error));
        }
    }
};

QTEST_GUILESS_MAIN(TestVpnSleepWake)
#include "tst_vpn_sleep_wake.moc"
