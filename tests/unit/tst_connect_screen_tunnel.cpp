// The connect screen driving a real tunnel: the development service runs an OpenVPN server in
// a namespace of its own, the client's openvpn runs in a namespace this test makes and links
// to it. Needs root and /dev/net/tun; skipped (saying why) without them.
#include "backend/backend_client.h"
#include "devserver_fixture.h"
#include "netns.h"
#include "platform/vpn_platform.h"
#include "screens/connect/connect_screen_state.h"
#include "services/auth_service.h"
#include "services/config_service.h"
#include "services/subscription_service.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QCoroTask>
#include <QtTest>

#include <memory>

class TestConnectScreenTunnel : public QObject {
    Q_OBJECT

    QTemporaryDir _config;
    QTemporaryDir _support;
    std::unique_ptr<DevServer> _server;
    std::unique_ptr<NetNamespace> _ns;
    std::unique_ptr<BackendClient> _client;
    std::unique_ptr<ConnectScreenState> _screen;
    QStringList _messages;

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
        qputenv("TVX_CONFIG_DIR", _config.path().toUtf8());
        _server = std::make_unique<DevServer>(QStringList{QStringLiteral("--openvpn")});
        QVERIFY(_server->isReady());

        _client = std::make_unique<BackendClient>(_server->directUrl(), _server->anonKey());
        QCoro::waitFor(
            _client->signInWithPassword(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")));
        BackendClient::setInstanceForTesting(_client.get());
        SubscriptionService::resetForTesting();
        AuthService::resetForTesting();

        // Where the issued profiles point: route our namespace there through the server's.
        const IssuedConfig probe = QCoro::waitFor(ConfigService::issue(QStringLiteral("hk-1")));
        const QRegularExpressionMatch remote =
            QRegularExpression(QStringLiteral("(?m)^remote\\s+(\\S+)")).match(probe.config);
        QVERIFY2(remote.hasMatch(), "the issued profile names no remote");
        const QString address = remote.captured(1);
        _ns = std::make_unique<NetNamespace>();
        QVERIFY2(_ns->isValid(), qPrintable(_ns->error()));
        QVERIFY2(_ns->linkTo(NetNamespace::holdingAddress(address), address), qPrintable(_ns->error()));

        VpnPlatform platform = VpnPlatform::current();
        platform.commandPrefix = _ns->execPrefix();
        platform.supportDirAbsolute = _support.path();
        VpnService::instance().engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
    }

    void init()
    {
        _messages.clear();
        _screen = std::make_unique<ConnectScreenState>();
        connect(_screen.get(), &ScreenState::message, this, [this](const QString &text) { _messages << text; });
        _screen->start();
        QTRY_VERIFY(_screen->selection()->loaded());
        QTRY_VERIFY(VpnService::instance().onStageChanged != nullptr);
        QVERIFY(_screen->engineError().isEmpty());
        _screen->selection()->select(indexOf(QStringLiteral("hk-1")));
    }

    void cleanup()
    {
        _screen.reset();
        QCoro::waitFor(VpnService::instance().dispose());
        QTRY_VERIFY_WITH_TIMEOUT(!openvpnRunning(), 10000);
    }

    void cleanupTestCase()
    {
        _ns.reset();
        BackendClient::setInstanceForTesting(nullptr);
        _client.reset();
        _server.reset();
    }

    void connectsAndDisconnects()
    {
        _screen->toggleConnection();
        QVERIFY(_screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(_screen->isConnected(), 45000);
        QVERIFY2(_messages.isEmpty(), qPrintable(_messages.join(QLatin1Char('|'))));
        QVERIFY(!_screen->isBusy());
        QCOMPARE(QVariant::fromValue(_screen->stage()).toString(), QStringLiteral("connected"));
        QVERIFY(NetNamespace::hasTunDevice(_ns->name()));
        QTRY_COMPARE(_screen->durationText(), QStringLiteral("00:00:02"));
        QVERIFY(!_screen->showServerPicker());

        _screen->toggleConnection();
        QVERIFY(_screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->isBusy(), 15000);
        QVERIFY(!_screen->isConnected());
        QCOMPARE(QVariant::fromValue(_screen->stage()).toString(), QStringLiteral("disconnected"));
        QCOMPARE(_screen->durationText(), QStringLiteral("00:00:00"));
        QTRY_VERIFY_WITH_TIMEOUT(!openvpnRunning(), 10000);
        QVERIFY(_messages.isEmpty()); // a disconnect the user asked for brings no notice
    }

    void aPressWhileConnectingCancels()
    {
        // Pressed again the moment openvpn is starting (as root no prompt comes first).
        bool pressed = false;
        const auto press = connect(_screen.get(), &ConnectScreenState::connectionChanged, this, [&] {
            const QString stage = QVariant::fromValue(_screen->stage()).toString();
            if (!pressed && (stage == QLatin1String("authorizing") || stage == QLatin1String("connecting"))) {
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
