#include "vpn/tunnel_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &arguments, const QStringList &env = {}, const QByteArray &input = {})
{
    QProcess process;
    if (!env.isEmpty()) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        for (const QString &entry : env)
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether root steps can run for real here: root, and the programs they name.
QString rootProblem(const QStringList &programs)
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root");
    for (const QString &p : programs) {
        if (!QFileInfo(p).isExecutable())
            return p + QStringLiteral(" is not installed");
    }
    return {};
}

} // namespace

class TestTunnelGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endpointsOf_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("expected"); // "address port protocol"
        QTest::addColumn<QStringList>("names");
        QTest::newRow("defaults") << "client\nremote 10.1.2.3\n" << QStringList{"10.1.2.3 1194 udp"} << QStringList{};
        QTest::newRow("port and proto directives")
            << "proto tcp-client\nport 443\nremote 10.1.2.3\nremote 10.1.2.4 8443 udp4\n"
            << QStringList{"10.1.2.3 443 tcp", "10.1.2.4 8443 udp"} << QStringList{};
        QTest::newRow("a connection block keeps its own proto")
            << "remote 10.0.0.1 1194\n<connection>\nremote 10.0.0.2 443\nproto tcp\n</connection>\n"
            << QStringList{"10.0.0.1 1194 udp", "10.0.0.2 443 tcp"} << QStringList{};
        QTest::newRow("names left to resolve, v6 literal, bad port skipped")
            << "remote vpn.example.test 1194\nremote 2001:db8::1 1194\nremote 10.0.0.9 99999\n"
            << QStringList{"2001:db8::1 1194 udp"} << QStringList{"vpn.example.test 1194 udp"};
    }

    void endpointsOf()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, names);
        QList<TunnelEndpoint> named;
        const auto texts = [](const QList<TunnelEndpoint> &endpoints) {
            QStringList out;
            for (const TunnelEndpoint &e : endpoints)
                out << QStringLiteral("%1 %2 %3").arg(e.address).arg(e.port).arg(e.protocol);
            return out;
        };
        QCOMPARE(texts(TunnelGuard::endpointsOf(config, &named)), expected);
        QCOMPARE(texts(named), names);
    }

    // The firewall in a namespace of its own: set, set again (a reconnect), then removed; and
    // what it lets out, tried with real packets.
    void firewallInANamespace_data()
    {
        QTest::addColumn<bool>("allowLan");
        QTest::addColumn<QStringList>("reachable"); // destinations that must not be refused
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("blocking") << false << QStringList{"10.99.0.1:1194", "127.0.0.1:9"}
                                  << QStringList{"10.99.0.1:53", "10.99.0.2:1194", "192.168.5.5:53", "198.51.100.7:80"};
        QTest::newRow("with the local network")
            << true << QStringList{"10.99.0.1:1194", "192.168.5.5:53", "10.99.0.2:80"} << QStringList{"198.51.100.7:80"};
    }

    void firewallInANamespace()
    {
        const QString problem = rootProblem({"/usr/sbin/nft", "/usr/sbin/ip", "/usr/bin/python3"});
        if (!problem.isEmpty())
            QSKIP(qPrintable(problem));
        QFETCH(bool, allowLan);
        QFETCH(QStringList, reachable);
        QFETCH(QStringList, refused);
        const QString ns = QStringLiteral("tvx-guard-%1").arg(::getpid());
        QCOMPARE(run("ip", {"netns", "add", ns}).code, 0);
        const auto cleanup = qScopeGuard([&] { run("ip", {"netns", "delete", ns}); });
        // A device with routes so that packets have somewhere to go but the firewall.
        for (const QStringList &args :
             {QStringList{"link", "set", "lo", "up"}, QStringList{"link", "add", "wan0", "type", "veth", "peer", "name", "wan1"},
              QStringList{"link", "set", "wan1", "up"},
              QStringList{"addr", "add", "10.99.0.9/24", "dev", "wan0"}, QStringList{"link", "set", "wan0", "up"},
              QStringList{"route", "add", "default", "dev", "wan0"}})
            QCOMPARE(run("ip", QStringList{"-n", ns} + args).code, 0);

        TunnelGuardOptions options;
        options.allowLan = allowLan;
        options.servers = {{QStringLiteral("10.99.0.1"), 1194, QStringLiteral("udp")}};
        const QString up = TunnelGuard::firewallUpStep(GuardSystem::onLinux, options, QStringLiteral("/nonexistent"));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(run("ip", {"netns", "exec", ns, "/bin/sh", "-c", up}).code, 0);
        const Run listed = run("ip", {"netns", "exec", ns, "nft", "list", "tables"});
        QCOMPARE(listed.out.count(QLatin1String(TunnelGuard::nftTable)), 1);

        // One UDP datagram each: the firewall's reject shows as an error of sendto.
        const QString probe = QStringLiteral(
            "import socket, sys\n"
            "for target in sys.argv[1:]:\n"
            "    host, port = target.split(':')\n"
            "    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
            "    try:\n"
            "        s.sendto(b'x', (host, int(port))); print(target, 'sent')\n"
            "    except OSError:\n"
            "        print(target, 'refused')\n");
        const Run sent = run("ip", QStringList{"netns", "exec", ns, "python3", "-c", probe} + reachable + refused);
        for (const QString &target : reachable)
            QVERIFY2(sent.out.contains(target + QStringLiteral(" sent")), qPrintable(sent.out + sent.err));
        for (const QString &target : refused)
            QVERIFY2(sent.out.contains(target + QStringLiteral(" refused")), qPrintable(sent.out + sent.err));

        const QString down = TunnelGuard::firewallDownStep(GuardSystem::onLinux, QStringLiteral("/nonexistent"));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(run("ip", {"netns", "exec", ns, "/bin/sh", "-c", down}).code, 0);
        QVERIFY(!run("ip", {"netns", "exec", ns, "nft", "list", "tables"}).out.contains(TunnelGuard::nftTable));
        // Blocking switched off removes a table left by an earlier run.
        QCOMPARE(run("ip", {"netns", "exec", ns, "/bin/sh", "-c", up}).code, 0);
        options.block = false;
        QCOMPARE(run("ip", {"netns", "exec", ns, "/bin/sh", "-c",
                            TunnelGuard::firewallUpStep(GuardSystem::onLinux, options, QStringLiteral("/nonexistent"))})
                     .code,
                 0);
        QVERIFY(!run("ip", {"netns", "exec", ns, "nft", "list", "tables"}).out.contains(TunnelGuard::nftTable));
    }

    // The DNS script run as openvpn runs it, against a resolv.conf of the test's own (bound over
    // /etc/resolv.conf in a mount namespace).
    void dnsScriptLinux_data()
    {
        QTest::addColumn<QStringList>("pushed");
        QTest::addColumn<QString>("whileUp"); // empty: left as it was
        QTest::newRow("servers and a domain") << QStringList{"dhcp-option DNS 10.214.3.1", "dhcp-option DOMAIN tvx.test",
                                                             "dhcp-option DNS fd00::53"}
                                              << "nameserver 10.214.3.1\nnameserver fd00::53\nsearch tvx.test\n";
        QTest::newRow("nothing pushed leaves it alone") << QStringList{"route-gateway 10.0.0.1"} << QString();
        QTest::newRow("hostile values are dropped")
            << QStringList{"dhcp-option DNS 1.2.3.4;touch /tmp/tvx-pwned", "dhcp-option DOMAIN a$(id).test",
                           "dhcp-option DNS 10.9.9.9"}
            << "nameserver 10.9.9.9\n";
    }

    void dnsScriptLinux()
    {
        const QString problem = rootProblem({"/usr/bin/unshare", "/bin/mount"});
        if (!problem.isEmpty())
            QSKIP(qPrintable(problem));
        QFETCH(QStringList, pushed);
        QFETCH(QString, whileUp);
        QTemporaryDir dir;
        const QString runDir = dir.filePath(QStringLiteral("run"));
        const QString script = dir.filePath(QStringLiteral("dns.sh"));
        const QString resolv = dir.filePath(QStringLiteral("resolv.conf"));
        const QByteArray original = "nameserver 192.168.77.1\nsearch lan\n";
        QVERIFY(write(script, TunnelGuard::dnsScript(GuardSystem::onLinux, runDir).toUtf8()));
        QVERIFY(write(resolv, original));
        QDir().mkpath(runDir);
        QStringList env{QStringLiteral("dev=tun0")};
        for (int i = 0; i < pushed.size(); ++i)
            env << QStringLiteral("foreign_option_%1=%2").arg(i + 1).arg(pushed.at(i));
        const auto step = [&](const QString &type, const QStringList &extra) {
            return run("unshare", {"-m", "/bin/sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && /bin/sh \"$1\"",
                                   resolv, script},
                       extra + QStringList{QStringLiteral("script_type=") + type});
        };
        QCOMPARE(step("up", env).code, 0);
        const QByteArray up = read(resolv);
        if (whileUp.isEmpty())
            QCOMPARE(up, original);
        else
            QCOMPARE(up.mid(up.indexOf('\n') + 1), whileUp.toUtf8()); // after its comment line
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/tvx-pwned")));
        // A second up (openvpn's restart) keeps the first saved copy: the original.
        QCOMPARE(step("up", env).code, 0);
        QCOMPARE(step("down", env).code, 0);
        QCOMPARE(read(resolv), original);
        // A crash between up and down: the next start's restore puts the original back.
        QCOMPARE(step("up", env).code, 0);
        QCOMPARE(step("restore", {}).code, 0);
        QCOMPARE(read(resolv), original);
        QCOMPARE(QDir(runDir).entryList(QDir::Files), QStringList());
    }

    void installScriptStep_data()
    {
        QTest::addColumn<bool>("rightDigest");
        QTest::newRow("matching digest") << true;
        QTest::newRow("changed on the way") << false;
    }

    void installScriptStep()
    {
        QFETCH(bool, rightDigest);
        QTemporaryDir dir;
        const QByteArray text = TunnelGuard::dnsScript(GuardSystem::onLinux, dir.filePath("run")).toUtf8();
        const QString source = dir.filePath(QStringLiteral("client's copy.sh"));
        QVERIFY(write(source, rightDigest ? text : text + "# more\n"));
        const QString target = dir.filePath(QStringLiteral("run/dns.sh"));
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
        const Run step = run("/bin/sh", {"-c", TunnelGuard::installScriptStep(GuardSystem::onLinux, source,
                                                                              dir.filePath("run"), target, digest)});
        QCOMPARE(step.code == 0, rightDigest);
        QCOMPARE(QFileInfo::exists(target), rightDigest);
        QCOMPARE(QDir(dir.filePath("run")).entryList(QDir::Files), rightDigest ? QStringList{"dns.sh"} : QStringList{});
        if (rightDigest) {
            QCOMPARE(read(target), text);
            QCOMPARE(QFileInfo(target).permissions() & 0077, QFileDevice::Permissions());
        }
    }

    // pf cannot run here: the rules are checked for what they let out.
    void pfRulesLetOutOnlyTheTunnel()
    {
        TunnelGuardOptions options;
        options.servers = {{QStringLiteral("203.0.113.4"), 443, QStringLiteral("tcp")}};
        const QStringList blocking = TunnelGuard::pfRules(options).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(blocking.at(1), QStringLiteral("block return out all"));
        const QStringList passes = blocking.filter(QStringLiteral("pass out"));
        QCOMPARE(passes, (QStringList{"pass out quick on lo0 all", "pass out quick on $tunnel_if all",
                                      "pass out quick inet proto tcp to 203.0.113.4 port 443",
                                      "pass out quick inet proto udp from any port 68 to any port 67"}));
        options.allowLan = true;
        QCOMPARE(TunnelGuard::pfRules(options).split(QLatin1Char('\n')).filter(QStringLiteral("pass out")).size(), 6);
    }
};

QTEST_GUILESS_MAIN(TestTunnelGuard)
#include "tst_tunnel_guard.moc"
