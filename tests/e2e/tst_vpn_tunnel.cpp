// The engine with a real openvpn client against the development service's real OpenVPN server.
// The client runs in a namespace this test makes (see TunnelLab); every case below is a fault
// the engine must get right with openvpn as it really behaves.
#include "await_task.h"
#include "fake_osascript_path.h"
#include "netns_lab.h"
#include "utilities/vpn_engine_macos.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

constexpr int kConnectLimitMs = 30000;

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

    QString supportDir() const { return _lab->home() + QStringLiteral("/.local/share/tarvolix-vpn"); }

    // Connects a fresh engine and waits for `connected`.
    void connectUp(MacOsVpnEngine &engine, Recorder &seen, std::shared_ptr<OpenVpnProfile> profile)
    {
        awaitTask(engine.initialize(seen.callback()));
        awaitTask(engine.connect(std::move(profile)));
        QTRY_VERIFY_WITH_TIMEOUT(seen.last() != VPNStage::authorizing, kConnectLimitMs);
        QCOMPARE(seen.last(), VPNStage::connected);
        QCOMPARE(_lab->clientOpenVpns().size(), 1);
    }

private slots:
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
        QCOMPARE(seen.stages.mid(0, 2), (QList<VPNStage>{VPNStage::prepare, VPNStage::authorizing}));
        QVERIFY(NetNamespace::hasTunDevice(_lab->client().name()));
        QVERIFY(_lab->pingThroughTunnel());

        const QString name = engine.activeName();
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        for (const QString &path : {supportDir() + "/config/" + name + ".auth", supportDir() + "/config/" + name + ".ovpn"})
            QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);

        awaitTask(engine.disconnect());
        QCOMPARE(seen.last(), VPNStage::disconnected);
        QVERIFY(_lab->clientOpenVpns().isEmpty());
        QVERIFY(!NetNamespace::hasTunDevice(_lab->client().name()));
    }

    // openvpn logs AUTH_FAILED and exits at once; the user must hear why, not a silent disconnect.
    void rejectedPasswordIsText7()
    {
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        awaitTask(engine.initialize(seen.callback()));
        awaitTask(engine.connect(profileFrom(_lab->issue(), std::nullopt, QStringLiteral("not-the-password"))));
        QTRY_VERIFY_WITH_TIMEOUT(seen.last() != VPNStage::authorizing, kConnectLimitMs);
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::prepare, VPNStage::authorizing, VPNStage::error}));
        QCOMPARE(seen.messages.last(), MacOsVpnEngineText::credentialsRejected);
        QCOMPARE(engine.lastFailure(), VpnEngineFailure::credentialsRejected);
        QVERIFY(readText(supportDir() + "/log/" + engine.activeName() + ".log").contains("AUTH_FAILED"));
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

    // A server that vanishes: openvpn would retry on its own for ever; the engine reports the
    // drop and stops it, so the service's reconnect policy decides.
    void vanishedServerIsNoticed()
    {
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        connectUp(engine, seen, profileFrom(_lab->issue()));
        _lab->pauseServer();
        QTRY_COMPARE_WITH_TIMEOUT(seen.last(), VPNStage::disconnected, 40000);
        QTRY_VERIFY_WITH_TIMEOUT(_lab->clientOpenVpns().isEmpty(), 10000);
        _lab->resumeServer();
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
        QTRY_VERIFY_WITH_TIMEOUT(seen.last() != VPNStage::authorizing, kConnectLimitMs);
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::authorizing, VPNStage::connected}));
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

    // Whatever the server puts in the profile, root runs no program of its choosing; the
    // profile still connects.
    void profileCannotMakeRootRunAProgram()
    {
        const IssuedConfig issued = _lab->issue();
        const QString marker = _lab->home() + QStringLiteral("/ran");
        QString config = issued.config;
        const QString remote = QStringLiteral("remote %1 1194").arg(_lab->serverAddress());
        QVERIFY(config.contains(remote));
        config.replace(remote, QStringLiteral("<connection>\n%1\nroute-up \"/bin/touch %2-route\"\n</connection>").arg(remote, marker));
        config += QStringLiteral("script-security 2\nup \"/bin/touch %1-up\"\n--down '/bin/touch %1-down'\n"
                                 "setenv opt route-pre-down /bin/true\nwritepid /tmp/elsewhere.pid\n").arg(marker);
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        connectUp(engine, seen, profileFrom(issued, config));
        const QString written = readText(supportDir() + "/config/" + engine.activeName() + ".ovpn");
        for (const char *gone : {"route-up", "script-security 2", "up \"", "--down", "setenv opt", "writepid"})
            QVERIFY2(!written.contains(QLatin1String(gone)), gone);
        QVERIFY(written.contains(QStringLiteral("\nscript-security 1\n")));
        awaitTask(engine.disconnect());
        for (const char *suffix : {"-route", "-up", "-down"})
            QVERIFY(!QFile::exists(marker + QLatin1String(suffix)));
    }

    // Nothing answers: after the 40-second limit, text 9; the process is not left running.
    void silentServerTimesOut()
    {
        const IssuedConfig issued = _lab->issue();
        QString config = issued.config;
        config.replace(QStringLiteral("remote %1 1194").arg(_lab->serverAddress()), QStringLiteral("remote 127.0.0.1 9"));
        MacOsVpnEngine engine(_lab->platform());
        Recorder seen;
        awaitTask(engine.initialize(seen.callback()));
        awaitTask(engine.connect(profileFrom(issued, config)));
        QTRY_VERIFY_WITH_TIMEOUT(seen.last() != VPNStage::authorizing, 60000);
        QCOMPARE(seen.stages, (QList<VPNStage>{VPNStage::prepare, VPNStage::authorizing, VPNStage::error}));
        QCOMPARE(seen.messages.last(), MacOsVpnEngineText::timedOut);
        QTRY_VERIFY_WITH_TIMEOUT(_lab->clientOpenVpns().isEmpty(), 10000);
    }

    // The macOS path: osascript with the AppleScript texts, files under "Application Support".
    void macOsCommandsThroughOsascript()
    {
        FakeOsascript osascript;
        QVERIFY(osascript.isValid());
        VpnPlatform platform = VpnPlatform::forMacOs();
        platform.openvpnCandidates = {QStringLiteral("/usr/sbin/openvpn")};
        platform.commandPrefix = _lab->client().execPrefix();
        MacOsVpnEngine engine(platform);
        Recorder seen;
        connectUp(engine, seen, profileFrom(_lab->issue()));
        const QString dir = _lab->home() + QStringLiteral("/Library/Application Support/tarvolix-vpn");
        const QString name = engine.activeName();
        QCOMPARE(osascript.scripts(),
                 QStringList{OpenVpnMacInstall::connectCommand(dir + "/config/" + name + ".ovpn", dir + "/log/" + name + ".log",
                                                               QStringLiteral("/usr/sbin/openvpn"), dir + "/log/" + name + ".pid")});
        awaitTask(engine.disconnect());
        QCOMPARE(osascript.scripts().last(), OpenVpnMacInstall::disconnectCommand(dir + "/log/" + name + ".pid"));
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
