// The connect screen driving a real tunnel: the development service runs an OpenVPN server in
// a namespace of its own, the client's openvpn runs in a namespace this test makes and links
// to it. Needs root and /dev/net/tun; skipped (saying why) without them.
#include "await_task.h"
#include "screen_messages.h"
#include "netns_lab.h"
#include "platform/vpn_platform.h"
#include "screens/connect/connect_screen_state.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"
#include "l10n/app_localizations.h"

#include <QTemporaryDir>
#include <QCoroTask>
#include <QtTest>

#include <memory>

class TestConnectScreenTunnel : public QObject {
    Q_OBJECT

    std::unique_ptr<TunnelLab> _lab;
    QTemporaryDir _support;
    NetNamespace *_ns = nullptr;
    std::unique_ptr<ConnectScreenState> _screen;
    QStringList _messages;
    VpnPlatform _platform;

    int indexOf(const QString &id) const
    {
        for (int i = 0; i < _screen->selection()->serverList().size(); ++i)
            if (_screen->selection()->serverList().at(i).id() == id)
                return i;
        return -1;
    }

    [[nodiscard]] bool openvpnRunning() const { return !_ns->processes().isEmpty(); }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        // Signed in as demo, the client's namespace linked to the server's.
        _lab = std::make_unique<TunnelLab>();
        QVERIFY2(_lab->problem().isEmpty(), qPrintable(_lab->problem()));
        _ns = &_lab->client();

        VpnPlatform platform = VpnPlatform::current();
        platform.commandPrefix = _ns->execPrefix();
        platform.supportDirAbsolute = _support.path();
        platform.runBase = _lab->runBase();
        VpnService::instance().engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
        _platform = platform;
    }

    void init()
    {
        _messages.clear();
        _screen = std::make_unique<ConnectScreenState>();
        recordMessages(_screen.get(), this, _messages);
        _screen->start();
        QTRY_VERIFY(_screen->selection()->loaded());
        QTRY_VERIFY(ConnectScreenState::follower() == _screen.get());
        QVERIFY(_screen->engineError().isEmpty());
        _screen->selection()->select(indexOf(QStringLiteral("hk-1")));
    }

    void cleanup()
    {
        _screen.reset();
        awaitTask(VpnService::instance().dispose());
        QTRY_VERIFY_WITH_TIMEOUT(!openvpnRunning(), 10000);
    }

    void cleanupTestCase()
    {
        _ns = nullptr;
        _lab.reset();
    }

    void connectsAndDisconnects()
    {
        _screen->toggleConnection();
        QVERIFY(_screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(_screen->isConnected(), 45000);
        QVERIFY2(_messages.isEmpty(), qPrintable(_messages.join(QLatin1Char('|'))));
        QVERIFY(!_screen->isBusy());
        QCOMPARE(_screen->stage(), std::optional(VPNStage::connected));
        QVERIFY(NetNamespace::hasTunDevice(_ns->name()));
        // The count runs from this connect (a busy machine may skip a second between two looks).
        QTRY_VERIFY(_screen->durationText() >= QStringLiteral("00:00:02"));
        QVERIFY2(_screen->durationText() < QStringLiteral("00:01:00"), qPrintable(_screen->durationText()));
        QVERIFY(!_screen->showServerPicker());

        _screen->toggleConnection();
        QVERIFY(_screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->isBusy(), 15000);
        QVERIFY(!_screen->isConnected());
        QCOMPARE(_screen->stage(), std::optional(VPNStage::disconnected));
        QCOMPARE(_screen->durationText(), QStringLiteral("00:00:00"));
        QTRY_VERIFY_WITH_TIMEOUT(!openvpnRunning(), 10000);
        QVERIFY(_messages.isEmpty()); // a disconnect the user asked for brings no notice
    }

    // An earlier run left a tunnel to "hk-2" up (neither the first server of the list nor the
    // last choice): the next start shows that server, and the time since openvpn brought it up.
    void aTunnelFoundAtStartShowsItsServerAndTime()
    {
        _screen.reset();
        awaitTask(VpnService::instance().dispose());
        QTRY_VERIFY_WITH_TIMEOUT(!openvpnRunning(), 10000);
        {
            const IssuedConfig issued = _lab->issue(QStringLiteral("hk-2"));
            MacOsVpnEngine earlierRun(_platform);
            bool up = false;
            awaitTask(
                earlierRun.initialize([&up](VPNStage stage, const QString &) { up = stage == VPNStage::connected; }));
            awaitTask(earlierRun.connect(std::make_shared<OpenVpnProfile>(QStringLiteral("hk-2"), issued.config,
                                                                          issued.username, issued.password)));
            QTRY_VERIFY_WITH_TIMEOUT(up, kConnectLimitMs);
        }                   // that run ends; its tunnel stays up
        QTest::qWait(3000); // the tunnel has been up a while when the next run starts

        _screen = std::make_unique<ConnectScreenState>();
        _screen->start();
        QTRY_VERIFY(_screen->selection()->loaded());
        QTRY_VERIFY(_screen->isConnected());
        QTRY_COMPARE(_screen->selection()->selectedId(), QStringLiteral("hk-2"));
        QVERIFY2(_screen->connectedSeconds() >= 2, qPrintable(_screen->durationText()));
        QVERIFY(_screen->durationText() != QStringLiteral("00:00:00"));
        QCOMPARE(_screen->statusText(), AppLocalizations::of().text(QStringLiteral("statusConnected")));
    }

    void aPressWhileConnectingCancels()
    {
        // Pressed again the moment openvpn is starting (as root no prompt comes first).
        bool pressed = false;
        const auto press = connect(_screen.get(), &ConnectScreenState::connectionChanged, this, [&] {
            const std::optional<VPNStage> stage = _screen->stage();
            if (!pressed && (stage == VPNStage::authorizing || stage == VPNStage::connecting)) {
                pressed = true;
                _screen->toggleConnection();
            }
        });
        _screen->toggleConnection();
        QTRY_VERIFY_WITH_TIMEOUT(pressed, 15000);
        disconnect(press);
        QVERIFY(!_screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!openvpnRunning(), 15000);
        QTest::qWait(1500); // whatever the stopped attempt reports last, no tunnel comes up
        QVERIFY(!_screen->isConnected());
        QVERIFY(!NetNamespace::hasTunDevice(_ns->name()));
    }
};

QTEST_GUILESS_MAIN(TestConnectScreenTunnel)
#include "tst_connect_screen_tunnel.moc"
