// A full tunnel in a lab like a home network: the client's namespace on a LAN with its own
// resolver and a router to an "outside" host and to the VPN server, the server pushing its
// default route and resolver, the real openvpn and the real engine. What reaches the outside
// host and the LAN resolver is counted per phase: before the connect, connected, while the
// server is gone (the reconnect window), and after the user's disconnect.
#include "l10n/my_app_state.h"
#include "await_task.h"
#include "netns_lab.h"
#include "vpn/tunnel_blocking.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QTest>

namespace {

// How long the server stays away: past openvpn's ping-restart (10 s) and its own attempt to
// restore the tunnel, into the service's first reconnect.
constexpr int kAwayMs = 45000;

struct Counts {
    qsizetype requests = 0; // requests the outside host got
    qsizetype direct = 0;   // of them, not from the VPN server
    qsizetype queries = 0;  // questions the LAN resolver got
};

} // namespace

class TestVpnLeak : public QObject {
    Q_OBJECT

    std::unique_ptr<TunnelLab> _lab;
    std::unique_ptr<VpnService> _service;

    bool waitFor(VPNStage stage, int ms = kConnectLimitMs)
    {
        return QTest::qWaitFor([&] { return _service->stage() == stage; }, ms);
    }

    // What reached the outside host and the LAN resolver since `since`.
    Counts countSince(const Counts &since) const
    {
        const QStringList sources = _lab->lan().outsideSources();
        Counts now{sources.size(), 0, _lab->lan().lanQueries().size()};
        for (qsizetype i = since.requests; i < sources.size(); ++i) {
            if (sources.at(i) != _lab->serverAddress())
                ++now.direct;
        }
        return Counts{now.requests - since.requests, now.direct, now.queries - since.queries};
    }
    Counts mark() const { return Counts{_lab->lan().outsideSources().size(), 0, _lab->lan().lanQueries().size()}; }

    // Runs the probe for `ms` and gives its lines.
    QStringList probeFor(int ms)
    {
        _lab->lan().startProbe(0.5);
        QTest::qWait(ms);
        _lab->lan().stopProbe();
        return _lab->lan().probeLines();
    }

    static void figure(const char *row, const char *phase, const QStringList &probe, const Counts &counts)
    {
        qInfo("leak figures [%s] %s: %lld requests sent, %lld reached the outside host directly; %lld lookups, "
              "%lld reached the LAN resolver",
              row, phase, qlonglong(probe.filter(QStringLiteral("http ")).size()), qlonglong(counts.direct),
              qlonglong(probe.filter(QStringLiteral("dns ")).size()), qlonglong(counts.queries));
    }

private Q_SLOTS:
    void initTestCase()
    {
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("tunnel tests skipped: ") + missing));
        if (!QFileInfo(QStringLiteral("/usr/sbin/nft")).isExecutable())
            QSKIP("the leak lab needs nftables (scripts/deps.sh installs it)");
        _lab = std::make_unique<TunnelLab>(TunnelLab::Wiring::lan);
        QVERIFY2(_lab->problem().isEmpty(), qPrintable(_lab->problem()));
    }

    void cleanupTestCase()
    {
        _service.reset();
        _lab.reset();
        TunnelBlocking::instance()->setBlockOutsideTunnel(true);
    }

    void cleanup()
    {
        if (_service) {
            _service->disconnect();
            waitFor(VPNStage::disconnected, 15000);
            _service.reset();
        }
        _lab->clean();
    }

    void nothingLeaksOutsideTheTunnel_data()
    {
        QTest::addColumn<bool>("guarded"); // the engine's firewall and DNS steps run
        QTest::addColumn<bool>("block");
        QTest::newRow("blocking") << true << true;
        // The same run with the user's switch off, and without the engine's steps at all: the lab
        // must see what they prevent.
        QTest::newRow("blocking switched off") << true << false;
        QTest::newRow("without the steps") << false << false;
    }

    void nothingLeaksOutsideTheTunnel()
    {
        QFETCH(bool, guarded);
        QFETCH(bool, block);
        const char *row = QTest::currentDataTag();
        TunnelBlocking::instance()->setBlockOutsideTunnel(block);
        const QByteArray resolvBefore = _lab->lan().clientResolvConf();
        const QString tablesBefore = _lab->lan().clientFirewallTables();
        const QString tunnelResolverAnswer = QStringLiteral("dns ") + _lab->tunnelServerAddress();
        const QString lanAnswer = QStringLiteral("dns ") + QLatin1String(LanLab::lanResolver);

        // Before: both answer straight from the LAN.
        Counts at = mark();
        QStringList probe = probeFor(2500);
        Counts seen = countSince(at);
        QVERIFY2(probe.contains(QStringLiteral("http ") + QLatin1String(LanLab::routerOutsideAddress))
                     && probe.contains(lanAnswer),
                 qPrintable(probe.join(QLatin1Char('|'))));
        QVERIFY(seen.direct > 0 && seen.queries > 0);

        _service = std::make_unique<VpnService>();
        VpnPlatform platform = _lab->platform();
        platform.guardsTraffic = guarded;
        _service->engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
        awaitTask(_service->initialize());
        awaitTask(_service->connect(labServer()));
        QVERIFY(waitFor(VPNStage::connected));
        QCOMPARE(TunnelBlocking::instance()->active(), block);

        // Connected: lookups go to the tunnel's resolver, requests leave from the VPN server.
        at = mark();
        probe = probeFor(3000);
        seen = countSince(at);
        figure(row, "connected", probe, seen);
        QVERIFY2(probe.count(QStringLiteral("http ") + _lab->serverAddress()) > 0,
                 qPrintable(probe.join(QLatin1Char('|'))));
        QCOMPARE(seen.direct, 0);
        if (guarded) {
            QVERIFY2(probe.filter(QStringLiteral("dns ")).size() > 0
                         && probe.filter(QStringLiteral("dns ")).size() == probe.count(tunnelResolverAnswer),
                     qPrintable(probe.join(QLatin1Char('|'))));
            QCOMPARE(seen.queries, 0);
        } else {
            QVERIFY2(seen.queries > 0, "without the DNS step the lab must see lookups go to the LAN");
        }

        // The server vanishes: a steady stream through the whole window.
        at = mark();
        _lab->pauseServer();
        probe = probeFor(kAwayMs);
        seen = countSince(at);
        _lab->resumeServer();
        figure(row, "server gone", probe, seen);
        if (block) {
            QCOMPARE(seen.direct, 0);
            QCOMPARE(seen.queries, 0);
            QVERIFY(TunnelBlocking::instance()->active());
        } else {
            QVERIFY2(seen.direct > 0, "without blocking the lab must see requests leave outside the tunnel");
        }

        // The user's disconnect: both work straight from the LAN again, and nothing of the
        // tunnel is left in the DNS settings or the firewall.
        _service->disconnect();
        QVERIFY(waitFor(VPNStage::disconnected, 15000));
        QVERIFY(!TunnelBlocking::instance()->active());
        QCOMPARE(_lab->lan().clientResolvConf(), resolvBefore);
        QCOMPARE(_lab->lan().clientFirewallTables(), tablesBefore);
        at = mark();
        probe = probeFor(2500);
        seen = countSince(at);
        figure(row, "after disconnect", probe, seen);
        QVERIFY2(probe.contains(QStringLiteral("http ") + QLatin1String(LanLab::routerOutsideAddress))
                     && probe.contains(lanAnswer),
                 qPrintable(probe.join(QLatin1Char('|'))));
    }
};

QTEST_GUILESS_MAIN(TestVpnLeak)
#include "tst_vpn_leak.moc"
