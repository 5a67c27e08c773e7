// The engine with a real openvpn client against the development service's real OpenVPN server.
// The client runs in a namespace this test makes (see TunnelLab); every case below is a fault
// the engine must get right with openvpn as it really behaves.
#include "await_task.h"
#include "fake_osascript_path.h"
#include "netns_lab.h"
#include "vpn/vpn_engine_macos.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct Recorder {
    QList<VPNStage> stages;
    QStringList messages;
    VpnStageCallback callback()
    {
        return [this](VPNStage stage, const QString &message) {
            stages << stage;
            messages << message;
        };
    }
    [[nodiscard]] bool saw(VPNStage stage) const { return stages.contains(stage); }
    [[nodiscard]] VPNStage last() const { return stages.isEmpty() ? VPNStage::unknown : stages.last(); }
    // The attempt has an outcome: no longer waiting for the prompt or for openvpn.
    [[nodiscard]] bool settled() const { return !stages.isEmpty() && !isInProgressStage(stages.last()); }
};

std::shared_ptr<OpenVpnProfile> profileFrom(const IssuedConfig &issued, std::optional<QString> config = std::nullopt,
                                            std::optional<QString> password = std::nullopt)
{
    return std::make_shared<OpenVpnProfile>(issued.serverId, config.value_or(issued.config), issued.username,
                                            password ? password : issued.password);
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestVpnTunnel : public QObject {
    Q_OBJECT

    std::unique_ptr<TunnelLab> _lab;

    QString supportDir() const { return _lab->home() + QStringLiteral("/.local/state/tarvolix-vpn"); }

    // The macOS path: osascript (the stand-in) with the AppleScript texts, openvpn in the lab.
    VpnPlatform macOsPlatform(const FakeOsascript &osascript) const
    {
        VpnPlatform platform = VpnPlatform::forMacOs();
        platform.openvpnCandidates = {QStringLiteral("/usr/sbin/openvpn")};
        platform.commandPrefix = _lab->client().execPrefix();
        platform.elevatorProgram = osascript.program();
        platform.runBase = _lab->platform().runBase;
        return platform;
    }

    // Connects a fresh engine and waits for `connected`.
    void connectUp(MacOsVpnEngine &engine, Recorder &seen, std::shared_ptr<OpenVpnProfile> profile)
    {
        awaitTask(engine.initialize(seen.callback()));
        awaitTask(engine.connect(std::move(profile)));
        QTRY_VERIFY_WITH_TIMEOUT(seen.settled(), kConnectLimitMs);
        QCOMPARE(seen.last(), VPNStage::connected);
        QCOMPARE(_lab->clientOpenVpns().size(), 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("tunnel tests skipped: ") + missing));
        _lab = std::make_unique<TunnelLab>();
        QVERIFY2(_lab->problem().isEmpty(), qPrintable(_lab->problem()));
    }
    void cleanupTestCase() { _lab.reset(); }
    void init() { _lab->clean(); }

    void connectCarriesTrafficAndDisconnectLeavesNothing()
    {
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        connectUp(engine, seen, profileFrom(_lab->issue()));
        // Root: no prompt is shown, so no "waiting for the administrator".
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::prepare, VPNStage::connecting, VPNStage::connected}));
        QVERIFY(NetNamespace::hasTunDevice(_lab->client().name()));
        QVERIFY(_lab->pingThroughTunnel());

        const QString name = engine.activeName();
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        const QString run = engine.install()->logDir;
        for (const QString &path :
             {supportDir() + "/config/" + name + ".ovpn", run + "/" + name + ".ovpn", run + "/" + name + ".auth"})
            QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);
        // The password stays only in root's copy, and only while the tunnel runs.
        QVERIFY(!QFile::exists(supportDir() + "/config/" + name + ".auth"));

        awaitTask(engine.disconnect());
        QCOMPARE(seen.last(), VPNStage::disconnected);
        QVERIFY(_lab->clientOpenVpns().isEmpty());
        QVERIFY(!NetNamespace::hasTunDevice(_lab->client().name()));
        QVERIFY(!QFile::exists(run + "/" + name + ".auth"));
    }

    // openvpn logs AUTH_FAILED and exits at once; the user must hear why, not a silent disconnect.
    void rejectedPasswordIsText7()
    {
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        awaitTask(engine.initialize(seen.callback()));
        awaitTask(engine.connect(profileFrom(_lab->issue(), std::nullopt, QStringLiteral("not-the-password"))));
        QTRY_VERIFY_WITH_TIMEOUT(seen.settled(), kConnectLimitMs);
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::prepare, VPNStage::connecting, VPNStage::error}));
        QCOMPARE(seen.messages.last(), QStringLiteral("服务器拒绝了这张证书。请重新连接一次以领取新的证书。"));
        QCOMPARE(engine.lastFailure(), VpnEngineFailure::credentialsRejected);
        QVERIFY(readText(engine.install()->logDir + "/" + engine.activeName() + ".log").contains("AUTH_FAILED"));
        QTRY_VERIFY_WITH_TIMEOUT(_lab->clientOpenVpns().isEmpty(), 5000);
    }

    void killedProcessIsNoticed()
    {
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        connectUp(engine, seen, profileFrom(_lab->issue()));
        ::kill(pid_t(_lab->clientOpenVpns().first()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(seen.last(), VPNStage::disconnected, 5000);
    }

    // openvpn's own restart after the tunnel was up (the server restarts and says so; the server
    // vanishes for a while and openvpn's ping-restart strikes) is followed, not a drop: the stage
    // goes `connecting` and back to `connected` with no privileged command (counted through the
    // stand-in osascript: one prompt for the connect, one for the disconnect).
    void openVpnsOwnRestartIsNoDrop_data()
    {
        QTest::addColumn<bool>("vanish");
        QTest::newRow("server restarts") << false;
        QTest::newRow("ping-restart") << true;
    }
    void openVpnsOwnRestartIsNoDrop()
    {
        QFETCH(bool, vanish);
        FakeOsascript osascript;
        QVERIFY(osascript.isValid());
        MacOsVpnEngine engine(macOsPlatform(osascript));
        Recorder seen;
        awaitTask(engine.initialize(seen.callback()));
        awaitTask(engine.connect(profileFrom(_lab->issue())));
        QTRY_VERIFY_WITH_TIMEOUT(seen.settled(), kConnectLimitMs);
        QCOMPARE(
            seen.stages,
            (QList<VPNStage>{VPNStage::prepare, VPNStage::authorizing, VPNStage::connecting, VPNStage::connected}));
        const qint64 pid = _lab->clientOpenVpns().value(0);
        seen.stages.clear();
        if (vanish) {
            _lab->pauseServer();
            QTRY_COMPARE_WITH_TIMEOUT(seen.last(), VPNStage::connecting, 30000); // ping-restart after 10 s
            _lab->resumeServer();
        } else {
            _lab->restartServer();
        }
        QTRY_COMPARE_WITH_TIMEOUT(seen.last(), VPNStage::connected, 60000);
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::connecting, VPNStage::connected}));
        QCOMPARE(_lab->clientOpenVpns(), QList<qint64>{pid});
        QVERIFY(_lab->pingThroughTunnel());
        QCOMPARE(osascript.scripts().size(), 1);
        qInfo("administrator prompts: connect 1, %s while connected 0", vanish ? "ping-restart" : "server restart");
        awaitTask(engine.disconnect());
        QCOMPARE(osascript.scripts().size(), 2);
        QVERIFY(_lab->clientOpenVpns().isEmpty());
    }

    // The server gone for good: 60 s after openvpn began restarting the tunnel it is a drop.
    // openvpn, once it had the tunnel, keeps trying on its own (--connect-retry-max counts only
    // until the first success), so the next start or the user's disconnect stops it.
    void vanishedServerIsADropAfterAMinute()
    {
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        connectUp(engine, seen, profileFrom(_lab->issue()));
        seen.stages.clear();
        _lab->pauseServer();
        QTRY_COMPARE_WITH_TIMEOUT(seen.last(), VPNStage::connecting, 30000);
        QElapsedTimer restarting;
        restarting.start();
        QTRY_COMPARE_WITH_TIMEOUT(seen.last(), VPNStage::disconnected, 75000);
        QVERIFY(restarting.elapsed() >= MacOsVpnEngine::restartLimitMs - 1000);
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::connecting, VPNStage::disconnected}));
        _lab->resumeServer();
        awaitTask(engine.disconnect());
        QVERIFY(_lab->clientOpenVpns().isEmpty());
    }

    void secondConnectStopsTheFirstProcess()
    {
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        const auto profile = profileFrom(_lab->issue());
        connectUp(engine, seen, profile);
        const qint64 first = _lab->clientOpenVpns().first();
        seen.stages.clear();
        awaitTask(engine.connect(profile));
        QTRY_VERIFY_WITH_TIMEOUT(seen.settled(), kConnectLimitMs);
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::connecting, VPNStage::connected}));
        const QList<qint64> now = _lab->clientOpenVpns();
        QCOMPARE(now.size(), 1);
        QVERIFY(now.first() != first);
        awaitTask(engine.disconnect());
    }

    // A new run of the program takes over the tunnel it left; a log whose process is gone is no tunnel.
    void restartFindsTheRunningTunnel()
    {
        Recorder first;
        {
            MacOsVpnEngine engine(_lab->platform());
            connectUp(engine, first, profileFrom(_lab->issue()));
        } // the program ends; the tunnel stays
        QCOMPARE(_lab->clientOpenVpns().size(), 1);

        MacOsVpnEngine again(_lab->platform());
        Recorder seen;
        awaitTask(again.initialize(seen.callback()));
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::prepare, VPNStage::connected}));
        awaitTask(again.disconnect());
        QCOMPARE(seen.last(), VPNStage::disconnected);
        QVERIFY(_lab->clientOpenVpns().isEmpty());

        MacOsVpnEngine third(_lab->platform());
        Recorder killed;
        connectUp(third, killed, profileFrom(_lab->issue()));
        const qint64 pid = _lab->clientOpenVpns().first();
        ::kill(pid_t(pid), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(killed.last(), VPNStage::disconnected, 5000);
        MacOsVpnEngine fourth(_lab->platform());
        Recorder stale;
        awaitTask(fourth.initialize(stale.callback()));
        QCOMPARE(stale.stages, (QList<VPNStage>{VPNStage::prepare}));
    }

    // Whatever the server puts in the profile, root runs no program of its choosing: a profile
    // that tries is refused, one that only spells allowed directives oddly still connects.
    void profileCannotMakeRootRunAProgram()
    {
        const IssuedConfig issued = _lab->issue();
        const QString marker = _lab->home() + QStringLiteral("/ran");
        QString config = issued.config;
        const QString remote = QStringLiteral("remote %1 1194").arg(_lab->serverAddress());
        QVERIFY(config.contains(remote));

        // Harmless spellings of allowed directives still connect, written in one form.
        QString harmless = config;
        harmless.replace(remote, QStringLiteral("# the server\n--remote %1 \"1194\"").arg(_lab->serverAddress()));
        harmless += QStringLiteral("  verb 3 ; chatty enough\n\"nobind\"\n");
        {
            MacOsVpnEngine engine(_lab->platform());
            Recorder seen;
            connectUp(engine, seen, profileFrom(issued, harmless));
            const QString written = readText(supportDir() + "/config/" + engine.activeName() + ".ovpn");
            QVERIFY2(written.contains(remote + QLatin1Char('\n')), qPrintable(written));
            QVERIFY(written.contains(QStringLiteral("\nverb 3\nnobind\n")));
            QVERIFY(!written.contains(QLatin1Char('#')) && !written.contains(QLatin1Char(';')));
            QVERIFY(written.endsWith(QStringLiteral("script-security 1\nauth-user-pass \"") + engine.install()->logDir
                                     + "/" + engine.activeName() + QStringLiteral(".auth\"\n")));
            awaitTask(engine.disconnect());
        }

        // Directives that would run programs as root: the profile is refused whole, nothing runs.
        config.replace(
            remote,
            QStringLiteral("<connection>\n%1\nroute-up \"/bin/touch %2-route\"\n</connection>").arg(remote, marker));
        config += QStringLiteral("script-security 2\nup \"/bin/touch %1-up\"\n--down '/bin/touch %1-down'\n"
                                 "setenv opt route-pre-down /bin/true\nwritepid /tmp/elsewhere.pid\n")
                      .arg(marker);
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        awaitTask(engine.initialize(seen.callback()));
        awaitTask(engine.connect(profileFrom(issued, config)));
        QTRY_VERIFY_WITH_TIMEOUT(seen.settled(), kConnectLimitMs);
        QCOMPARE(seen.last(), VPNStage::error);
        QCOMPARE(engine.lastFailure(), VpnEngineFailure::profileRefused);
        QVERIFY(!seen.saw(VPNStage::authorizing) && !seen.saw(VPNStage::connecting));
        QVERIFY(_lab->clientOpenVpns().isEmpty());
        for (const char *suffix : {"-route", "-up", "-down"})
            QVERIFY(!QFile::exists(marker + QLatin1String(suffix)));
    }

    // Nothing answers: after 40 seconds, text 9; openvpn has ended by itself.
    void silentServerTimesOut()
    {
        const IssuedConfig issued = _lab->issue();
        QString config = issued.config;
        config.replace(QStringLiteral("remote %1 1194").arg(_lab->serverAddress()),
                       QStringLiteral("remote 127.0.0.1 9"));
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        awaitTask(engine.initialize(seen.callback()));
        awaitTask(engine.connect(profileFrom(issued, config)));
        QTRY_VERIFY_WITH_TIMEOUT(seen.settled(), 60000);
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::prepare, VPNStage::connecting, VPNStage::error}));
        QCOMPARE(seen.messages.last(), QStringLiteral("连接超时。请检查网络后重试。"));
        QTRY_VERIFY_WITH_TIMEOUT(_lab->clientOpenVpns().isEmpty(), 3000);
    }

    // The macOS path: osascript with the AppleScript texts, files under "Application Support".
    void macOsCommandsThroughOsascript()
    {
        FakeOsascript osascript;
        QVERIFY(osascript.isValid());
        MacOsVpnEngine engine(macOsPlatform(osascript));
        Recorder seen;
        connectUp(engine, seen, profileFrom(_lab->issue()));
        const QString name = engine.activeName();
        // One prompt for the start: root's script with this connection's words.
        QCOMPARE(osascript.scripts().size(), 1);
        QVERIFY(osascript.scripts().first().startsWith(QStringLiteral("do shell script \"/bin/sh -c '")));
        QVERIFY(osascript.scripts().first().contains(
            QStringLiteral(" tarvolix-vpn-privileged 'connect' '%1' '%2' '/usr/sbin/openvpn' '")
                .arg(::getuid())
                .arg(name)));
        awaitTask(engine.disconnect());
        QCOMPARE(osascript.scripts().last(), OpenVpnMacInstall::disconnectCommand(::getuid(), name));
        QCOMPARE(seen.last(), VPNStage::disconnected);
        QVERIFY(_lab->clientOpenVpns().isEmpty());
    }

    // Without the file watcher the 700 ms poll alone still finds the tunnel.
    void pollAloneFindsTheTunnel()
    {
        VpnPlatform platform = _lab->platform();
        platform.watchLogFile = false;
        MacOsVpnEngine engine(platform);
        Recorder seen;
        connectUp(engine, seen, profileFrom(_lab->issue()));
        awaitTask(engine.disconnect());
    }
};

QTEST_GUILESS_MAIN(TestVpnTunnel)
#include "tst_vpn_tunnel.moc"
