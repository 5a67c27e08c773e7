#include "vpn/tunnel_guard.h"
#include "vpn/vpn_engine_macos.h"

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

// A network namespace of the test's own with a device and a default route (so that packets
// have somewhere to go but the firewall), and a run directory for root's script.
struct Namespace {
    QString name = QStringLiteral("tvx-guard-%1").arg(::getpid());
    QTemporaryDir base;
    QString problem;

    Namespace()
    {
        problem = rootProblem({"/usr/sbin/nft", "/usr/sbin/ip", "/usr/bin/python3"});
        if (!problem.isEmpty())
            return;
        run("ip", {"netns", "delete", name});
        if (run("ip", {"netns", "add", name}).code != 0) {
            problem = QStringLiteral("cannot make a namespace");
            return;
        }
        for (const QStringList &args :
             {QStringList{"link", "set", "lo", "up"},
              QStringList{"link", "add", "wan0", "type", "veth", "peer", "name", "wan1"},
              QStringList{"link", "set", "wan1", "up"}, QStringList{"addr", "add", "10.99.0.9/24", "dev", "wan0"},
              QStringList{"link", "set", "wan0", "up"}, QStringList{"route", "add", "default", "dev", "wan0"}}) {
            if (run("ip", QStringList{"-n", name} + args).code != 0)
                problem = QStringLiteral("cannot wire the namespace");
        }
    }
    ~Namespace()
    {
        if (problem.isEmpty() || problem.startsWith(QLatin1String("cannot wire")))
            run("ip", {"netns", "delete", name});
    }
    [[nodiscard]] QStringList execPrefix() const { return {"ip", "netns", "exec", name}; }
    Run exec(const QStringList &command) const { return run("ip", execPrefix().mid(1) + command); }
    // Root's script with these arguments, run inside.
    Run root(const QStringList &arguments) const
    {
        return run("ip",
                   execPrefix().mid(1)
                       + QStringList{"/bin/sh", "-c", OpenVpnMacInstall::rootScript(), "tarvolix-vpn-privileged"}
                       + arguments,
                   {QStringLiteral("TVX_RUN_BASE=") + base.path()});
    }
    [[nodiscard]] QString tables() const { return exec({"nft", "list", "tables"}).out; }
};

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

    // Root's guard in a namespace of its own: set, set again (a reconnect), then removed by the
    // user's stop; and what it lets out, tried with real packets.
    void firewallInANamespace_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("reachable"); // destinations that must not be refused
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("blocking") << "block" << QStringList{"10.99.0.1:1194", "127.0.0.1:9"}
                                  << QStringList{"10.99.0.1:53", "10.99.0.2:1194", "192.168.5.5:53", "198.51.100.7:80"};
        QTest::newRow("with the local network")
            << "block-lan" << QStringList{"10.99.0.1:1194", "192.168.5.5:53", "10.99.0.2:80"}
            << QStringList{"198.51.100.7:80"};
    }

    void firewallInANamespace()
    {
        Namespace ns;
        if (!ns.problem.isEmpty())
            QSKIP(qPrintable(ns.problem));
        QFETCH(QString, mode);
        QFETCH(QStringList, reachable);
        QFETCH(QStringList, refused);
        const QStringList guard{"guard", "0", mode, "server", "10.99.0.1", "1194", "udp"};
        for (int i = 0; i < 2; ++i)
            QCOMPARE(ns.root(guard).code, 0);
        QCOMPARE(ns.tables().count(QLatin1String(TunnelGuard::nftTable)), 1);
        // The mark a later start of the client reads while the firewall stands.
        const QString mark = ns.base.path() + QStringLiteral("/0/guard.on");
        QVERIFY(QFileInfo::exists(mark));

        // One UDP datagram each: the firewall's reject shows as an error of sendto.
        const QString probe = QStringLiteral("import socket, sys\n"
                                             "for target in sys.argv[1:]:\n"
                                             "    host, port = target.split(':')\n"
                                             "    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                             "    try:\n"
                                             "        s.sendto(b'x', (host, int(port))); print(target, 'sent')\n"
                                             "    except OSError:\n"
                                             "        print(target, 'refused')\n");
        const Run sent = ns.exec(QStringList{"python3", "-c", probe} + reachable + refused);
        for (const QString &target : reachable)
            QVERIFY2(sent.out.contains(target + QStringLiteral(" sent")), qPrintable(sent.out + sent.err));
        for (const QString &target : refused)
            QVERIFY2(sent.out.contains(target + QStringLiteral(" refused")), qPrintable(sent.out + sent.err));

        // Stopping openvpn on the way (the service's leftover stop) keeps it; the user's stop does not.
        QCOMPARE(ns.root({"disconnect", "0", "tarvolix-x", "keep-guard"}).code, 0);
        QCOMPARE(ns.tables().count(QLatin1String(TunnelGuard::nftTable)), 1);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(ns.root({"disconnect", "0", "tarvolix-x"}).code, 0);
        QVERIFY(!ns.tables().contains(TunnelGuard::nftTable));
        QVERIFY(!QFileInfo::exists(mark));
        // A start with blocking switched off removes a table left by an earlier run (a crash).
        QCOMPARE(ns.root(guard).code, 0);
        QCOMPARE(ns.root({"guard", "0", "off"}).code, 0);
        QVERIFY(!ns.tables().contains(TunnelGuard::nftTable));
        QVERIFY(!QFileInfo::exists(mark));
    }

    // Root writes no rule from a value it has not checked.
    void guardRefusesBadValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a command in the address") << QStringList{"block", "server", "1.2.3.4;reboot", "1194", "udp"};
        QTest::newRow("a rule in the address") << QStringList{"block", "server", "1.2.3.4 accept", "1194", "udp"};
        QTest::newRow("port 0") << QStringList{"block", "server", "1.2.3.4", "0", "udp"};
        QTest::newRow("port beyond 65535") << QStringList{"block", "server", "1.2.3.4", "70000", "udp"};
        QTest::newRow("another protocol") << QStringList{"block", "server", "1.2.3.4", "1194", "icmp"};
        QTest::newRow("an unknown mode") << QStringList{"all"};
    }

    void guardRefusesBadValues()
    {
        Namespace ns;
        if (!ns.problem.isEmpty())
            QSKIP(qPrintable(ns.problem));
        QFETCH(QStringList, arguments);
        QCOMPARE(ns.root(QStringList{"guard", "0"} + arguments).code, 2);
        QVERIFY(!ns.tables().contains(TunnelGuard::nftTable));
    }

    // Root's DNS script run as openvpn runs it, against a resolv.conf of the test's own (bound
    // over /etc/resolv.conf in a mount namespace).
    void dnsScriptLinux_data()
    {
        QTest::addColumn<QStringList>("pushed");
        QTest::addColumn<QString>("whileUp"); // empty: left as it was
        QTest::newRow("servers and a domain")
            << QStringList{"dhcp-option DNS 10.214.3.1", "dhcp-option DOMAIN tvx.test", "dhcp-option DNS fd00::53"}
            << "nameserver 10.214.3.1\nnameserver fd00::53\nsearch tvx.test\n";
        QTest::newRow("nothing pushed leaves it alone") << QStringList{"route-gateway 10.0.0.1"} << QString();
        QTest::newRow("hostile values are dropped")
            << QStringList{"dhcp-option DNS 1.2.3.4;touch /tmp/tvx-pwned", "dhcp-option DOMAIN a$(id).test",
                           "dhcp-option DNS 10.9.9.9"}
            << "nameserver 10.9.9.9\n";
    }

    void dnsScriptLinux()
    {
        Namespace ns;
        if (!ns.problem.isEmpty())
            QSKIP(qPrintable(ns.problem));
        if (!QFileInfo(QStringLiteral("/usr/bin/unshare")).isExecutable())
            QSKIP("needs unshare");
        QFETCH(QStringList, pushed);
        QFETCH(QString, whileUp);
        QCOMPARE(ns.root({"guard", "0", "off"}).code, 0); // writes root's DNS script
        const QString script = ns.base.filePath(QStringLiteral("0/") + QLatin1String(TunnelGuard::dnsScriptName));
        QVERIFY(QFileInfo::exists(script));
        const QString resolv = ns.base.filePath(QStringLiteral("resolv.conf"));
        const QByteArray original = "nameserver 192.168.77.1\nsearch lan\n";
        QVERIFY(write(resolv, original));
        QStringList env{QStringLiteral("dev=tun0")};
        for (int i = 0; i < pushed.size(); ++i)
            env << QStringLiteral("foreign_option_%1=%2").arg(i + 1).arg(pushed.at(i));
        // A program run with the test's resolv.conf in place of the system's.
        const auto bound = [&](const QStringList &command, const QStringList &extra) {
            return run("unshare",
                       QStringList{"-m", "/bin/sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolv}
                           + command,
                       extra + QStringList{QStringLiteral("TVX_RUN_BASE=") + ns.base.path()});
        };
        const auto step = [&](const QString &type) {
            return bound({"/bin/sh", script}, env + QStringList{QStringLiteral("script_type=") + type});
        };
        QCOMPARE(step("up").code, 0);
        const QByteArray up = read(resolv);
        if (whileUp.isEmpty())
            QCOMPARE(up, original);
        else
            QCOMPARE(up.mid(up.indexOf('\n') + 1), whileUp.toUtf8()); // after its comment line
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/tvx-pwned")));
        // A second up (openvpn's restart) keeps the first saved copy: the original.
        QCOMPARE(step("up").code, 0);
        QCOMPARE(step("down").code, 0);
        QCOMPARE(read(resolv), original);
        // A crash between up and down: the user's stop (or the next start) puts the original back.
        QCOMPARE(step("up").code, 0);
        const QStringList stop = ns.execPrefix()
            + QStringList{
                "/bin/sh", "-c",        OpenVpnMacInstall::rootScript(), "tarvolix-vpn-privileged", "disconnect",
                "0",       "tarvolix-x"};
        QCOMPARE(bound(stop, {}).code, 0);
        QCOMPARE(read(resolv), original);
        QCOMPARE(QDir(ns.base.filePath("0")).entryList({"resolv*"}, QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTunnelGuard)
#include "tst_tunnel_guard.moc"
