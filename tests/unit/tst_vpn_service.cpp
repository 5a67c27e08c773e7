// The service's own rules (profile reuse, failure counting, the reconnect timer, network return)
// with an engine the test drives through the service's engine factory. Real tunnels: tests/e2e.
#include "l10n/my_app_state.h"
#include "await_task.h"
#include "scripted_engine.h"
#include "vpn/vpn_service.h"

#include <QTest>
#include <QCoroTask>
#include <QCoroTimer>

using namespace std::chrono_literals;

namespace {

VpnServerModel server(const QString &id = QStringLiteral("hk-1"))
{
    return VpnServerModel(id, QStringLiteral("Hong Kong"), QStringLiteral("countryHongKong"), {}, false);
}

IssuedConfig issued(const QString &serverId, std::optional<QDateTime> expires = std::nullopt)
{
    IssuedConfig c;
    c.serverId = serverId;
    c.config = QStringLiteral("client\n");
    c.username = QStringLiteral("u");
    c.password = QStringLiteral("p");
    c.expiresAt = expires;
    return c;
}

} // namespace

class TestVpnService : public QObject {
    Q_OBJECT

    std::unique_ptr<VpnService> _service;
    std::shared_ptr<ScriptedEngine> _engine;
    int _made = 0;
    int _issued = 0;
    QStringList _notices;
    QList<VPNStage> _stages;
    std::optional<ConfigFailure> _refusal;
    QString _issuedId;
    QPointer<SleepWatch> _sleep;
    QList<int> _attemptsSeen; // retryAttempt() at every callback

    void ready()
    {
        QTest::ignoreMessage(QtDebugMsg,
                             "VpnService: no connectivity signal, running without network triggers: "
                             "no connectivity source");
        awaitTask(_service->initialize());
        QVERIFY(_service->isInitialized());
    }
    void connectTo(const VpnServerModel &s = server()) { awaitTask(_service->connect(s)); }

private Q_SLOTS:
    // The service's texts as given, in an English interface; Chinese ones are checked below.
    void initTestCase() { MyAppState::instance()->setLocale(QStringLiteral("en")); }

    void init()
    {
        _service = std::make_unique<VpnService>();
        _engine.reset();
        _made = _issued = 0;
        _notices.clear();
        _stages.clear();
        _refusal.reset();
        _issuedId = QStringLiteral("hk-1");
        _service->engineFactory = [this] {
            ++_made;
            _engine = std::make_shared<ScriptedEngine>();
            return _engine;
        };
        _service->issueProfile = [this](QString) -> QCoro::Task<IssuedConfig> {
            ++_issued;
            if (_refusal)
                throw *_refusal;
            co_return issued(_issuedId);
        };
        _service->platformConnectivity = [] { return std::unique_ptr<ConnectivityStream>(); };
        _service->platformSleep = [this] {
            auto watch = std::make_unique<SleepWatch>();
            _sleep = watch.get();
            return watch;
        };
        _attemptsSeen.clear();
        connect(_service.get(), &VpnService::noticePosted, this, [this](const QString &text) {
            _notices << text;
            _attemptsSeen << _service->retryAttempt();
        });
        connect(_service.get(), &VpnService::stageChanged, this, [this](VPNStage stage) {
            _stages << stage;
            _attemptsSeen << _service->retryAttempt();
        });
    }

    void connectBeforeInitializeFails()
    {
        QString message;
        try {
            connectTo();
        } catch (const VpnStateError &e) {
            message = QString::fromUtf8(e.what());
        }
        QCOMPARE(message,
                 QStringLiteral("VpnService.connect called before initialize(). The VPN engine is not ready, so no "
                                "connection can be attempted."));
        QVERIFY(!_service->stage());
        QCOMPARE(_issued, 0);
    }

    void concurrentInitializeMakesOneEngine()
    {
        QVERIFY(_service->engineReportsTraffic());
        auto a = _service->initialize();
        auto b = _service->initialize();
        awaitTask(std::move(a));
        awaitTask(std::move(b));
        QCOMPARE(_made, 1);
        QVERIFY(!_service->engineReportsTraffic());
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::prepare));
    }

    void profileIdFallsBackToTheRequestedServer()
    {
        ready();
        _issuedId.clear();
        connectTo(server(QStringLiteral("jp-1")));
        QCOMPARE(_engine->connects.last()->id(), QStringLiteral("jp-1"));
        QVERIFY(_service->isConnecting());
    }

    void refusalLeavesPrepareAndNoRetry()
    {
        ready();
        _refusal = ConfigFailure(ConfigFailureKind::noEntitlement, QStringLiteral("Your free time is used up."), 403);
        connectTo();
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::prepare));
        QCOMPARE(_service->lastFailure()->kind(), ConfigFailureKind::noEntitlement);
        QVERIFY(!_service->reconnectPending());
        QVERIFY(_notices.isEmpty());
    }

    void transientFailureRetriesOnlyFromALiveStage()
    {
        ready();
        _refusal = ConfigFailure(ConfigFailureKind::transient, QStringLiteral("Could not reach the server: x"));
        connectTo();
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::error));
        QCOMPARE(_notices, QStringList{QStringLiteral("Reconnecting… (attempt 1 of 5)")});
        QVERIFY(_service->reconnectPending());

        _service->disconnect();
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::disconnected));
        QVERIFY(!_service->reconnectPending());
        _notices.clear();
        connectTo();
        QVERIFY(!_service->reconnectPending());
        QVERIFY(_notices.isEmpty());
    }

    void reconnectReusesTheProfileUntilTwoDropsInARow()
    {
        ready();
        connectTo();
        _engine->report(VPNStage::connected, {});
        _engine->report(VPNStage::disconnected, {}); // drop 1: retry in 1 s with the cached profile
        QCOMPARE(_notices.last(), QStringLiteral("Reconnecting… (attempt 1 of 5)"));
        QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), 2, 5000);
        QCOMPARE(_issued, 1);
        _engine->report(VPNStage::error, QStringLiteral("x")); // drop 2 in a row: the cache goes
        QVERIFY(!_service->cachedServerId());
        QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), 3, 5000);
        QCOMPARE(_issued, 2);
        // The user's own connect always fetches a fresh one.
        connectTo();
        QCOMPARE(_issued, 3);
    }

    void expiryMargin()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(!VpnService::isExpired(issued({})));
        QVERIFY(VpnService::isExpired(issued({}, now.addSecs(4 * 60)), now));
        QVERIFY(!VpnService::isExpired(issued({}, now.addSecs(6 * 60)), now));
        QVERIFY(VpnService::isExpired(issued({}, now.addSecs(-1)), now));
    }

    void networkLossWaitsThenResumesAtOnce()
    {
        ready();
        connectTo();
        _engine->report(VPNStage::connected, {});
        _service->_handleConnectivity(false);
        _engine->report(VPNStage::disconnected, {});
        QCOMPARE(_notices, QStringList{QStringLiteral("Network lost. Will retry when it returns.")});
        QVERIFY(!_service->reconnectPending());
        _service->_handleConnectivity(true);
        QCOMPARE(_notices,
                 (QStringList{QStringLiteral("Network lost. Will retry when it returns."),
                              QStringLiteral("Network restored. Reconnecting…"),
                              QStringLiteral("Reconnecting… (attempt 1 of 5)")}));
        QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), 2, 1000);
    }

    void networkReturnCutsAPendingRetryShort()
    {
        ready();
        connectTo();
        _engine->report(VPNStage::connected, {});
        _engine->report(VPNStage::error, QStringLiteral("x"));
        QVERIFY(_service->reconnectPending());
        _service->_handleConnectivity(true); // not a return: the network never went
        QCOMPARE(_notices.size(), 1);
        // The network goes before the retry ran: the retry waits for it and is not spent.
        _service->_handleConnectivity(false);
        QVERIFY(!_service->reconnectPending());
        QVERIFY(_service->waitingForNetwork());
        QCOMPARE(_service->retryAttempt(), 1);
        QTest::qWait(1500); // past the retry's own delay: nothing runs without a network
        QCOMPARE(_engine->connects.size(), 1);
        _service->_handleConnectivity(true);
        QCOMPARE(_notices.mid(1),
                 (QStringList{QStringLiteral("Network lost. Will retry when it returns."),
                              QStringLiteral("Network restored. Reconnecting…"),
                              QStringLiteral("Reconnecting… (attempt 1 of 5)")}));
        QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), 2, 500);
    }

    void budgetOfFiveThenGiveUp()
    {
        ready();
        connectTo();
        for (int attempt = 1; attempt <= 5; ++attempt) {
            _service->_handleConnectivity(false);
            _engine->report(VPNStage::error, QStringLiteral("x"));
            _service->_handleConnectivity(true);
            QCOMPARE(_notices.last(), QStringLiteral("Reconnecting… (attempt %1 of 5)").arg(attempt));
            QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), attempt + 1, 1000);
        }
        QCOMPARE(_engine->leftoverStops, 0);
        _engine->report(VPNStage::error, QStringLiteral("x"));
        QCOMPARE(_notices.last(), QStringLiteral("Could not reconnect after 5 attempts."));
        QVERIFY(!_service->reconnectPending());
        QCOMPARE(_engine->leftoverStops, 1); // nothing of ours keeps running once it gives up
    }

    // An outage that needed all five attempts, then two short ones: each outage's notices count
    // from 1, and the one after the long outage is retried rather than given up at once.
    void everyOutageCountsFromOne()
    {
        ready();
        connectTo();
        _engine->report(VPNStage::connected, {});
        for (const int attempts : {5, 1, 2}) {
            _notices.clear();
            for (int attempt = 1; attempt <= attempts; ++attempt) {
                const int before = _engine->connects.size();
                _service->_handleConnectivity(false);
                _engine->report(VPNStage::error, QStringLiteral("x"));
                _service->_handleConnectivity(true);
                QCOMPARE(_notices.last(), QStringLiteral("Reconnecting… (attempt %1 of 5)").arg(attempt));
                QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), before + 1, 1000);
            }
            _engine->report(VPNStage::connected, {});
            QCOMPARE(_service->retryAttempt(), 0);
            QVERIFY(_service->policy().armed());
        }
        QCOMPARE(_engine->leftoverStops, 0);
    }

    // The server goes away: the retry that needs a new profile cannot get one, and the retries
    // go on to the end of the budget instead of stopping after that one.
    void aRetryWhoseProfileRequestFailsIsRetriedToo()
    {
        ready();
        connectTo();
        _engine->report(VPNStage::connected, {});
        _engine->report(VPNStage::error, QStringLiteral("x"));        // the tunnel drops
        QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), 2, 3000); // retry 1, on the cached profile
        _refusal = ConfigFailure(ConfigFailureKind::transient, QStringLiteral("Could not reach the server: x"));
        _engine->report(VPNStage::error, QStringLiteral("x")); // second failure: the cache goes
        QCOMPARE(_notices.last(), QStringLiteral("Reconnecting… (attempt 2 of 5)"));
        const int issuedBefore = _issued;
        QTRY_COMPARE_WITH_TIMEOUT(_issued, issuedBefore + 1, 4000); // retry 2 asks for a profile, in vain
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::error));
        QCOMPARE(_notices.last(), QStringLiteral("Reconnecting… (attempt 3 of 5)"));
        QVERIFY(_service->reconnectPending());
        QCOMPARE(_service->retryAttempt(), 3);

        _service->disconnect(); // the user stops it: nothing more is tried
        QVERIFY(!_service->reconnectPending());
        QCOMPARE(_service->retryAttempt(), 0);
    }

    void userDisconnectIsQuiet()
    {
        ready();
        connectTo();
        _engine->report(VPNStage::connected, {});
        _service->disconnect();
        QTRY_COMPARE(_engine->disconnects(), 1);
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::disconnected));
        QVERIFY(_notices.isEmpty());
        QVERIFY(!_service->reconnectPending());
    }

    // Rejected credentials: the retry fetches a new profile and says so; the engine's reason
    // (connect once more for a new certificate) is the user's to read only when that one is
    // rejected too, and then nothing retries.
    void rejectedCredentialsFetchANewProfileOnce()
    {
        ready();
        connectTo();
        _engine->failure = VpnEngineFailure::credentialsRejected;
        _engine->report(VPNStage::error, QStringLiteral("rejected"));
        QCOMPARE(
            _notices,
            QStringList{QStringLiteral("The server refused the credentials. Fetching new ones… (attempt 1 of 5)")});
        QVERIFY(_service->lastMessage().isEmpty());
        QVERIFY(!_service->cachedServerId());
        QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), 2, 5000);
        QCOMPARE(_issued, 2);
        QCOMPARE(_service->retryAttempt(), 1);

        _engine->report(VPNStage::error, QStringLiteral("rejected"));
        QCOMPARE(_service->lastMessage(), QStringLiteral("rejected"));
        QCOMPARE(_notices.size(), 1);
        QVERIFY(!_service->reconnectPending());
        QCOMPARE(_service->retryAttempt(), 0);
        QVERIFY(!_service->policy().armed());
    }

    // A declined administrator prompt is the user's answer: no prompt again on a timer. A
    // profile refused as unsafe would be refused again.
    void refusalsAreNotRetried_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("declined prompt") << int(VpnEngineFailure::elevationRefused);
        QTest::newRow("unsafe profile") << int(VpnEngineFailure::profileRefused);
    }
    void refusalsAreNotRetried()
    {
        QFETCH(int, failure);
        ready();
        connectTo();
        _engine->failure = VpnEngineFailure(failure);
        _engine->report(VPNStage::error, QStringLiteral("no rights"));
        QVERIFY(!_service->reconnectPending());
        QVERIFY(_notices.isEmpty());
        QVERIFY(!_service->policy().armed());
    }

    // The screen shows "reconnecting (n of 5)" from retryAttempt: it holds while the timer waits
    // and while the attempt runs, is 0 once connected or given up, and every change comes with
    // a callback.
    void retryAttemptCoversTheWholeAutomaticAttempt()
    {
        ready();
        connectTo();
        _engine->report(VPNStage::connected, {});
        _engine->report(VPNStage::disconnected, {});
        QCOMPARE(_service->retryAttempt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), 2, 5000);
        QVERIFY(!_service->reconnectPending());
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::authorizing)); // the attempt runs
        QCOMPARE(_service->retryAttempt(), 1);
        _engine->report(VPNStage::connected, {});
        QCOMPARE(_service->retryAttempt(), 0);
        QCOMPARE(_attemptsSeen.last(), 0);

        // The user's disconnect during a retry: 0 at once, with a callback. The tunnel was up
        // in between, so this outage counts from 1 again.
        _engine->report(VPNStage::error, QStringLiteral("x"));
        QCOMPARE(_service->retryAttempt(), 1);
        _attemptsSeen.clear();
        _service->disconnect();
        QCOMPARE(_service->retryAttempt(), 0);
        QCOMPARE(_attemptsSeen.value(0, -1), 0);

        // After the last attempt (each one at once, through the network's return).
        connectTo();
        for (int attempt = 1; attempt <= 5; ++attempt) {
            _service->_handleConnectivity(false);
            _engine->report(VPNStage::error, QStringLiteral("x"));
            _service->_handleConnectivity(true);
            QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), attempt + 3, 1000);
            QCOMPARE(_service->retryAttempt(), attempt);
        }
        _engine->report(VPNStage::error, QStringLiteral("x"));
        QCOMPARE(_notices.last(), QStringLiteral("Could not reconnect after 5 attempts."));
        QCOMPARE(_service->retryAttempt(), 0);
        QCOMPARE(_attemptsSeen.last(), 0);
    }

    // After a wake, a tunnel that is still there (or restored by openvpn itself) is left alone;
    // one that has gone is reconnected at once, as when the network returns.
    void wakeRecoversOnlyAGoneTunnel()
    {
        ready();
        QVERIFY(_sleep);
        connectTo();
        _engine->report(VPNStage::connected, {});
        Q_EMIT _sleep->sleeping();
        Q_EMIT _sleep->woke();
        QVERIFY(_notices.isEmpty());
        QCOMPARE(_engine->connects.size(), 1);

        Q_EMIT _sleep->sleeping();
        _engine->tunnelAlive = false;
        Q_EMIT _sleep->woke();
        QCOMPARE(_notices,
                 (QStringList{QStringLiteral("Network restored. Reconnecting…"),
                              QStringLiteral("Reconnecting… (attempt 1 of 5)")}));
        QTRY_COMPARE_WITH_TIMEOUT(_engine->connects.size(), 2, 1000);
        QCOMPARE(_issued, 1); // the cached profile

        // Asleep while not connected: the wake does nothing of its own.
        _engine->report(VPNStage::error, QStringLiteral("x"));
        Q_EMIT _sleep->sleeping();
        Q_EMIT _sleep->woke();
        QCOMPARE(_notices.size(), 3);
    }

    // A Chinese interface reads the notices in Chinese.
    void noticesFollowTheInterfaceLanguage()
    {
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
        ready();
        connectTo();
        _engine->report(VPNStage::connected, {});
        _service->_handleConnectivity(false);
        _engine->report(VPNStage::disconnected, {});
        _service->_handleConnectivity(true);
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        QCOMPARE(_notices,
                 (QStringList{QStringLiteral("网络已断开，恢复后将重试。"), QStringLiteral("网络已恢复，正在重新连接…"),
                              QStringLiteral("正在重新连接…（第 1 次，共 5 次）")}));
    }

    void unsupportedProfileBecomesAnError()
    {
        ready();
        _engine->throwUnsupported = true;
        connectTo();
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::error));
        QCOMPARE(
            _service->lastMessage(),
            QStringLiteral("ScriptedEngine cannot connect a OpenVpnProfile. Check which engine this build selected."));
    }

    void disposeEndsEverything()
    {
        ready();
        connectTo();
        awaitTask(_service->dispose());
        QVERIFY(!_service->isInitialized());
        QCOMPARE(_engine->disconnects(), 1);
        ready();
        QCOMPARE(_made, 2);
    }
};

QTEST_GUILESS_MAIN(TestVpnService)
#include "tst_vpn_service.moc"
