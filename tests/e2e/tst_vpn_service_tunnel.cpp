// The VPN service as the connect screen drives it: real profile issuing against the development
// service, a real openvpn client (in a namespace of this test's own) and the service's real
// OpenVPN server. Drops are noticed, reconnected by the policy with its notices, and reuse the
// cached profile; the network's return is fed through the service's connectivity input.
#include "l10n/my_app_state.h"
#include "await_task.h"
#include "netns_lab.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QTest>

#include <csignal>

// Drives a VpnService through connects, drops and takeovers, with a real openvpn process behind
// it. For each test, init() builds a new service, hands it the lab's platform, a profile source
// that can spoil passwords and a connectivity stream the test can emit on, then records its
// notices and stages. Tests wait for a stage while the event loop runs, then compare those records
// with the client's process list and the number of profile requests. A test has to reach
// `connected` before it takes a process id to kill or compare. cleanup() disconnects and checks
// that no client is left, unless the test has already given up its service.
class TestVpnServiceTunnel : public QObject {
    Q_OBJECT

    std::unique_ptr<TunnelLab> _lab;
    std::unique_ptr<VpnService> _service;
    // Whoever receives the stream from platformConnectivity owns it. This only watches it and
    // turns null when the stream is destroyed.
    QPointer<ConnectivityStream> _network;
    QStringList _notices;
    QList<VPNStage> _stages;
    int _wrongPasswords = 0; // profiles still to hand out with a password the server refuses

    // Returns at once if the stage already holds, and false on timeout. It looks at the current
    // stage only, so a stage passed through between two looks shows up in _stages alone.
    bool waitFor(VPNStage stage, int ms = kConnectLimitMs)
    {
        return QTest::qWaitFor([&] { return _service->stage() == stage; }, ms);
    }

private Q_SLOTS:
    void initTestCase()
    {
        MyAppState::instance()->setLocale(QStringLiteral("en")); // the service's texts as given
        // A skip here skips every test function. _lab then stays null, which the resets in
        // cleanupTestCase() tolerate.
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("tunnel tests skipped: ") + missing));
        _lab = std::make_unique<TunnelLab>();
        QVERIFY2(_lab->problem().isEmpty(), qPrintable(_lab->problem()));
    }
    void cleanupTestCase()
    {
        _service.reset();
        _lab.reset();
    }

    void init()
    {
        _lab->clean();
        _notices.clear();
        _stages.clear();
        _wrongPasswords = 0;
        _service = std::make_unique<VpnService>();
        const VpnPlatform platform = _lab->platform();
        // The platform is captured by value, so a copy of this factory still works after init()
        // has returned and the service is gone; nextRunTakesOverTheTunnel() relies on that.
        _service->engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
        // The coroutine reaches `this` through the stored lambda after the co_await, so the lambda
        // must not be replaced or destroyed while an issue is under way. serverId is taken by
        // value for the same reason: the coroutine keeps its own copy.
        _service->issueProfile = [this](QString serverId) -> QCoro::Task<IssuedConfig> {
            IssuedConfig issued = co_await ConfigService::issue(serverId);
            // Counts down per issued profile: with 2, the first and second profiles carry the
            // wrong password and a third would be good.
            if (_wrongPasswords > 0) {
                --_wrongPasswords;
                issued.password = QStringLiteral("not-the-password");
            }
            co_return issued;
        };
        _service->platformConnectivity = [this] {
            auto stream = std::make_unique<ConnectivityStream>();
            // Taken before the return, which gives the ownership away.
            _network = stream.get();
            return stream;
        };
        // Both signals are connected before initialize(), so whatever it reports is recorded too.
        connect(_service.get(), &VpnService::noticePosted, this, [this](const QString &text) { _notices << text; });
        connect(_service.get(), &VpnService::stageChanged, this, [this](VPNStage stage) { _stages << stage; });
        awaitTask(_service->initialize());
        // Proves that initialize() asked for the stream and that it is still alive; tests
        // dereference _network without a check.
        QVERIFY(_network);
    }

    void cleanup()
    {
        // nextRunTakesOverTheTunnel() resets the service itself.
        if (!_service)
            return;
        _service->disconnect();
        QVERIFY(waitFor(VPNStage::disconnected, 10000));
        QVERIFY(_lab->clientOpenVpns().isEmpty());
        _service.reset();
    }

    void connectThenDisconnectLeavesNoProcess()
    {
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        QCOMPARE(_stages, (QList<VPNStage>{VPNStage::prepare, VPNStage::connecting, VPNStage::connected}));
        QVERIFY(_lab->pingThroughTunnel());
        _service->disconnect();
        QVERIFY(waitFor(VPNStage::disconnected));
        QVERIFY(_lab->clientOpenVpns().isEmpty());
        QVERIFY(_notices.isEmpty());
    }

    // A server away for a while: openvpn restores the tunnel itself, the policy is not involved.
    void vanishedServerForAWhileIsRestoredByOpenVpn()
    {
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        const QList<qint64> before = _lab->clientOpenVpns();
        // Cleared after the connect, so the zero expected below covers the outage alone.
        _lab->devServer().clearCalls();
        _stages.clear();
        _lab->pauseServer();
        QVERIFY(waitFor(VPNStage::connecting, 30000));
        _lab->resumeServer();
        QVERIFY(waitFor(VPNStage::connected, 60000));
        QCOMPARE(_stages, (QList<VPNStage>{VPNStage::connecting, VPNStage::connected}));
        QVERIFY(_notices.isEmpty());
        QCOMPARE(_service->policy().attempt(), 0);
        QCOMPARE(_lab->vpnConfigCalls(), 0);
        // The same process id as before: openvpn was not restarted.
        QCOMPARE(_lab->clientOpenVpns(), before);
    }

    void killedProcessIsReconnected()
    {
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        const qint64 first = _lab->clientOpenVpns().first();
        ::kill(pid_t(first), SIGKILL);
        QVERIFY(waitFor(VPNStage::disconnected, 5000));
        // Exactly one notice, and it is already there when the drop becomes visible.
        QCOMPARE(_notices, QStringList{QStringLiteral("Reconnecting… (attempt 1 of 5)")});
        QVERIFY(waitFor(VPNStage::connected));
        QCOMPARE(_lab->clientOpenVpns().size(), 1);
    }

    // A refused password: the retry says it fetches new credentials and connects with them;
    // when the new ones are refused too, the engine's text 7 is what remains and nothing retries.
    void refusedCredentialsAreReplacedOnce_data()
    {
        QTest::addColumn<int>("wrongPasswords");
        QTest::newRow("the new profile connects") << 1;
        QTest::newRow("the new profile is refused too") << 2;
    }
    void refusedCredentialsAreReplacedOnce()
    {
        QFETCH(int, wrongPasswords);
        _wrongPasswords = wrongPasswords;
        _lab->devServer().clearCalls();
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::error));
        // While a retry is still to come, the notice alone tells the user; the error text appears
        // only after the second refusal.
        QVERIFY(_service->lastMessage().isEmpty());
        QCOMPARE(
            _notices,
            QStringList{QStringLiteral("The server refused the credentials. Fetching new ones… (attempt 1 of 5)")});
        QCOMPARE(_service->retryAttempt(), 1);
        if (wrongPasswords == 1) {
            QVERIFY(waitFor(VPNStage::connected));
            QCOMPARE(_service->retryAttempt(), 0);
        } else {
            // Waiting for `error` would return at once, as the first refusal left that stage
            // behind. The attempt count falling from 1 to 0 marks the end of the retry.
            QVERIFY(QTest::qWaitFor([&] { return _service->retryAttempt() == 0; }, kConnectLimitMs));
            QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::error));
            QCOMPARE(
                _service->lastMessage(),
                QStringLiteral("The server rejected this certificate. Please connect once more to receive a new one."));
            QCOMPARE(_notices.size(), 1);
            QVERIFY(!_service->reconnectPending());
        }
        QVERIFY(!_stages.contains(VPNStage::disconnected));
        // The refused profile and its one replacement, in both rows.
        QCOMPARE(_lab->vpnConfigCalls(), 2);
    }

    void networkReturnResumesAtOnce()
    {
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        // Has to come before the kill: the service must know the network is away when the drop
        // arrives, or it would announce attempt 1 instead of waiting.
        Q_EMIT _network->changed(false);
        ::kill(pid_t(_lab->clientOpenVpns().first()), SIGKILL);
        QVERIFY(waitFor(VPNStage::disconnected, 5000));
        QCOMPARE(_notices, QStringList{QStringLiteral("Network lost. Will retry when it returns.")});
        QVERIFY(!_service->reconnectPending());
        // Time for an unwanted retry to show itself.
        QTest::qWait(1500);
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::disconnected));
        Q_EMIT _network->changed(true);
        // No event loop runs since the emit, so both notices must be posted within it. mid(1)
        // leaves out the "Network lost" notice checked above.
        QCOMPARE(_notices.mid(1),
                 (QStringList{QStringLiteral("Network restored. Reconnecting…"),
                              QStringLiteral("Reconnecting… (attempt 1 of 5)")}));
        QVERIFY(waitFor(VPNStage::connected));
    }

    // Three outages in a row, one of them with the network away: each is recovered, and each
    // one's notices count from the first attempt.
    void threeOutagesInARowEachCountFromOne()
    {
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        for (const bool networkAway : {false, true, false}) {
            _notices.clear();
            if (networkAway)
                Q_EMIT _network->changed(false);
            // Read anew in each round, because the previous round killed the process and the
            // reconnect started another.
            const QList<qint64> running = _lab->clientOpenVpns();
            QVERIFY(!running.isEmpty());
            ::kill(pid_t(running.first()), SIGKILL);
            QVERIFY(waitFor(VPNStage::disconnected, 5000));
            if (networkAway) {
                QCOMPARE(_notices, QStringList{QStringLiteral("Network lost. Will retry when it returns.")});
                Q_EMIT _network->changed(true);
            }
            QVERIFY(waitFor(VPNStage::connected));
            QCOMPARE(_notices.last(), QStringLiteral("Reconnecting… (attempt 1 of 5)"));
            // Success puts the count back to 0, which is why the next outage announces attempt 1
            // and not 2.
            QCOMPARE(_service->policy().attempt(), 0);
        }
    }

    void secondConnectKeepsOneProcess()
    {
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        const qint64 first = _lab->clientOpenVpns().first();
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        const QList<qint64> now = _lab->clientOpenVpns();
        QCOMPARE(now.size(), 1);
        // A different id shows that the second connect replaced the process rather than keeping
        // it.
        QVERIFY(now.first() != first);
    }

    // The next run of the program finds the tunnel up and can stop it.
    void nextRunTakesOverTheTunnel()
    {
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        // Copied first, since the reset destroys the member.
        const VpnService::EngineFactory factory = _service->engineFactory;
        _service.reset(); // the program ends; its tunnel stays up
        QCOMPARE(_lab->clientOpenVpns().size(), 1);
        VpnService nextRun;
        nextRun.engineFactory = factory;
        nextRun.platformConnectivity = [] { return std::unique_ptr<ConnectivityStream>(); };
        awaitTask(nextRun.initialize());
        // No wait is needed: the running tunnel is already found when initialize() finishes.
        QCOMPARE(nextRun.stage(), std::optional<VPNStage>(VPNStage::connected));
        nextRun.disconnect();
        // waitFor() would read _service, which is null here.
        QTRY_COMPARE_WITH_TIMEOUT(nextRun.stage(), std::optional<VPNStage>(VPNStage::disconnected), 10000);
        QVERIFY(_lab->clientOpenVpns().isEmpty());
    }

    void disposeStopsTheTunnel()
    {
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        // Unlike the plain destruction in nextRunTakesOverTheTunnel(), dispose() takes the tunnel
        // down with it.
        awaitTask(_service->dispose());
        QVERIFY(waitFor(VPNStage::disconnected, 10000));
        QVERIFY(_lab->clientOpenVpns().isEmpty());
        QVERIFY(_notices.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVpnServiceTunnel)
#include "tst_vpn_service_tunnel.moc"
