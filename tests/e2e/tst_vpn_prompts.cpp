// How many administrator prompts the user sees, counted through the stand-in osascript with the
// macOS commands, a real openvpn client (in a namespace of this test's own) and the development
// service's real OpenVPN server: one per user action or automatic attempt, no more, and nothing
// of ours keeps running once the service has stopped trying.
#include "l10n/my_app_state.h"
#include "await_task.h"
#include "fake_osascript_path.h"
#include "netns_lab.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QTest>

class TestVpnPrompts : public QObject {
    Q_OBJECT

    std::unique_ptr<TunnelLab> _lab;
    std::unique_ptr<FakeOsascript> _osascript;
    std::unique_ptr<VpnService> _service;
    QStringList _notices;
    bool _deadServer = false; // profiles name a port where nothing answers

    bool waitFor(VPNStage stage, int ms = kConnectLimitMs)
    {
        return QTest::qWaitFor([&] { return _service->stage() == stage; }, ms);
    }
    [[nodiscard]] int prompts() const { return int(_osascript->scripts().size()); }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("tunnel tests skipped: ") + missing));
        MyAppState::instance()->setLocale(QStringLiteral("en"));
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
        _deadServer = false;
        _osascript = std::make_unique<FakeOsascript>();
        QVERIFY(_osascript->isValid());
        VpnPlatform platform = VpnPlatform::forMacOs();
        platform.openvpnCandidates = {QStringLiteral("/usr/sbin/openvpn")};
        platform.commandPrefix = _lab->client().execPrefix();
        platform.elevatorProgram = _osascript->program();
        platform.runBase = _lab->runBase();
        _service = std::make_unique<VpnService>();
        _service->engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
        _service->issueProfile = [this](QString serverId) -> QCoro::Task<IssuedConfig> {
            IssuedConfig issued = co_await ConfigService::issue(serverId);
            if (_deadServer)
                issued.config.replace(QStringLiteral("remote %1 1194").arg(_lab->serverAddress()),
                                      QStringLiteral("remote %1 9").arg(_lab->serverAddress()));
            co_return issued;
        };
        _service->platformConnectivity = [] { return std::unique_ptr<ConnectivityStream>(); };
        _service->platformSleep = [] { return std::unique_ptr<SleepWatch>(); };
        connect(_service.get(), &VpnService::noticePosted, this, [this](const QString &text) { _notices << text; });
        awaitTask(_service->initialize());
    }

    void cleanup()
    {
        _service.reset();
        _osascript.reset();
    }

    void connectAndDisconnectOneEach()
    {
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        QCOMPARE(prompts(), 1);
        _service->disconnect();
        QVERIFY(waitFor(VPNStage::disconnected));
        QCOMPARE(prompts(), 2);
        QVERIFY(_lab->clientOpenVpns().isEmpty());
        qInfo("administrator prompts: connect 1, user disconnect 1");
    }

    // Against a server that never answers: the user's attempt and five automatic ones, each
    // ending by itself within about 40 s; no stop in between and none after the last.
    void deadServerCostsOnePromptPerAttempt()
    {
        _deadServer = true;
        awaitTask(_service->connect(labServer()));
        QVERIFY(QTest::qWaitFor(
            [&] { return _notices.contains(QStringLiteral("Could not reconnect after 5 attempts.")); }, 400000));
        QCOMPARE(prompts(), 6);
        QCOMPARE(_service->retryAttempt(), 0);
        QCOMPARE(_service->stage(), std::optional<VPNStage>(VPNStage::error));
        QVERIFY(_lab->clientOpenVpns().isEmpty());
        _service->disconnect(); // nothing runs: nothing to stop, no prompt
        QVERIFY(waitFor(VPNStage::disconnected, 5000));
        QCOMPARE(prompts(), 6);
        qInfo("administrator prompts: connect against a dead server with its five retries 6, disconnect after 0");
    }
};

int main(int argc, char **argv)
{
    // Six attempts of 40 s and the back-off between them outlast Qt Test's 5-minute default.
    qputenv("QTEST_FUNCTION_TIMEOUT", "600000");
    QCoreApplication app(argc, argv);
    TestVpnPrompts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vpn_prompts.moc"
