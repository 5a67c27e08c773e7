/*
 * Builds a small network from namespaces: a router joins the client, the server and an outside
 * host over veth pairs, so a test can see what leaves the client and by which way. The constructor
 * writes the client's resolv.conf, wires the links and then starts the resolver and the web host,
 * stopping at the first failure with the reason in _problem. Both listeners write record files,
 * which are read afresh on every query. The leak probe is separate and runs from startProbe() to
 * stopProbe().
 */
#include "lan_lab.h"

#include <QDir>
#include <QFile>

namespace {

const QString kIp = QStringLiteral("ip");

// A file that cannot be opened reads as no lines, the same as a record that is still empty.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits after the kill so the process is gone before its QProcess is, and leaves the pointer null,
// so a second call does nothing.
void end(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(5000);
    process.reset();
}

} // namespace

LanLab::LanLab(const NetNamespace &client, const QString &serverNamespace, const QString &serverAddress,
               const QString &recordDir)
    : _client(client.name())
    , _resolvDir(QStringLiteral("/etc/netns/") + client.name())
    , _outsideRecord(recordDir + QStringLiteral("/outside-requests.txt"))
    , _lanRecord(recordDir + QStringLiteral("/lan-queries.txt"))
{
    // Returning early still leaves a constructed object, so the destructor runs and clears up
    // whatever was made by then.
    if (!_router.isValid() || !_outside.isValid()) {
        _problem = QStringLiteral("lab namespaces: ") + _router.error() + _outside.error();
        return;
    }
    // `ip netns exec` binds this over /etc/resolv.conf for every program it starts there.
    QDir().mkpath(_resolvDir);
    QFile resolv(_resolvDir + QStringLiteral("/resolv.conf"));
    if (!resolv.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || resolv.write(QByteArray("nameserver ") + lanResolver + "\noptions timeout:1 attempts:1\n") <= 0) {
        _problem = QStringLiteral("cannot write ") + resolv.fileName();
        return;
    }
    // Closing flushes the buffered text to disk before any program in the client's namespace reads
    // it.
    resolv.close();

    const QString r = _router.name();
    const QString o = _outside.name();
    const QString s = serverNamespace;
    const QString c = _client;
    // The order matters: a link must exist before it gets an address, and both ends need an
    // address and must be up before a route can go through them. The masquerade rule covers only
    // the client's LAN range, so a request the client sends directly reaches the outside host
    // under the router's out0 address, while traffic from the server's namespace keeps its own
    // source. The server's route to the outside subnet and the outside host's default route carry
    // that traffic there and back.
    const QList<QStringList> steps = {
        {"-n", r, "link", "add", "lan1", "type", "veth", "peer", "name", "lan0", "netns", c},
        {"-n", r, "addr", "add", "192.168.77.1/24", "dev", "lan1"},
        {"-n", c, "addr", "add", "192.168.77.2/24", "dev", "lan0"},
        {"-n", r, "link", "add", "srv0", "type", "veth", "peer", "name", "srv1", "netns", s},
        {"-n", r, "addr", "add", "10.216.0.1/30", "dev", "srv0"},
        {"-n", s, "addr", "add", "10.216.0.2/30", "dev", "srv1"},
        {"-n", r, "link", "add", "out0", "type", "veth", "peer", "name", "out1", "netns", o},
        {"-n", r, "addr", "add", "198.51.100.1/30", "dev", "out0"},
        {"-n", o, "addr", "add", "198.51.100.2/30", "dev", "out1"},
        {"-n", r, "link", "set", "lan1", "up"},
        {"-n", r, "link", "set", "srv0", "up"},
        {"-n", r, "link", "set", "out0", "up"},
        {"-n", c, "link", "set", "lan0", "up"},
        {"-n", s, "link", "set", "srv1", "up"},
        {"-n", o, "link", "set", "out1", "up"},
        {"-n", c, "route", "add", "default", "via", "192.168.77.1"},
        {"-n", o, "route", "add", "default", "via", "198.51.100.1"},
        {"-n", r, "route", "add", serverAddress + QStringLiteral("/32"), "via", "10.216.0.2"},
        {"-n", s, "route", "add", "198.51.100.0/30", "via", "10.216.0.1"},
        {"netns", "exec", r, "sh", "-c", "echo 1 > /proc/sys/net/ipv4/ip_forward"},
        {"netns", "exec", r, "nft",
         "add table ip lan_nat; add chain ip lan_nat post { type nat hook postrouting priority 100; policy accept; }; "
         "add rule ip lan_nat post ip saddr 192.168.77.0/24 oifname != \"lan1\" masquerade"},
    };
    // Later steps build on earlier ones, so the first failure ends the setup; ip() has already
    // noted the reason.
    for (const QStringList &step : steps) {
        if (!ip(step))
            return;
    }
    const QString source = QStringLiteral(TARVOLIX_SOURCE_DIR);
    // Started after the wiring, because each listener binds an address inside its namespace. If
    // the resolver fails, the web host is not started.
    if (!startListener(_resolver, r,
                       {"python3", source + "/devserver/dns_responder.py", "--listen", lanResolver, "--port", "53",
                        "--any", lanResolver, "--record", _lanRecord})
        || !startListener(_web, o,
                          {"python3", source + "/tests/support/outside_host.py", "--listen", outsideAddress, "--port",
                           "80", "--record", _outsideRecord}))
        return;
}

LanLab::~LanLab()
{
    // The processes end here, before the namespace members are destroyed after this body.
    stopProbe();
    end(_resolver);
    end(_web);
    QDir(_resolvDir).removeRecursively();
}

bool LanLab::ip(const QStringList &arguments)
{
    QString error;
    if (NetNamespace::run(kIp, arguments, nullptr, &error))
        return true;
    _problem = QStringLiteral("ip ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + error;
    return false;
}

bool LanLab::startListener(std::unique_ptr<QProcess> &process, const QString &netns, const QStringList &command)
{
    process = std::make_unique<QProcess>();
    // Errors go straight to the test's own output, which leaves standard output for the "ready"
    // line checked below.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(kIp, QStringList{"netns", "exec", netns} + command);
    // The first line must be exactly "ready" after trimming; a program that exits early, stays
    // silent for 10 seconds or prints something else counts as failed.
    if (!process->waitForStarted(5000) || !process->waitForReadyRead(10000)
        || process->readLine().trimmed() != "ready") {
        // The second element is the script's path, after "python3", so a command needs at least
        // two elements.
        _problem = command.at(1) + QStringLiteral(" did not start in ") + netns;
        return false;
    }
    return true;
}

QStringList LanLab::outsideSources() const
{
    return linesOf(_outsideRecord);
}

QStringList LanLab::lanQueries() const
{
    return linesOf(_lanRecord);
}

QByteArray LanLab::clientResolvConf() const
{
    // This is the file bound over /etc/resolv.conf, so an in-place write by a client program shows
    // up here.
    QFile file(_resolvDir + QStringLiteral("/resolv.conf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString LanLab::clientFirewallTables() const
{
    QString out;
    // Firewall tables belong to a namespace, so the router's lan_nat is not in this list.
    NetNamespace::run(kIp, {"netns", "exec", _client, "nft", "list", "tables"}, &out);
    return out;
}

void LanLab::startProbe(double intervalSeconds)
{
    // Stopping first moves the old probe's last lines into _probeLines, and the clear then drops
    // them; the other way round they would mix with the new run's.
    stopProbe();
    _probeLines.clear();
    _probe = std::make_unique<QProcess>();
    _probe->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _probe->start(kIp,
                  {"netns", "exec", _client, "python3",
                   QStringLiteral(TARVOLIX_SOURCE_DIR) + QStringLiteral("/tests/support/leak_probe.py"), "--url",
                   QStringLiteral("http://%1/").arg(QLatin1String(outsideAddress)), "--name", "check.tarvolix.test",
                   "--interval", QString::number(intervalSeconds)});
    _probe->waitForStarted(5000);
}

QStringList LanLab::probeLines()
{
    if (_probe) {
        // Takes complete lines only and never waits: half a line stays buffered for the next call.
        // Lines already taken are kept, so the answer is the whole run so far, even after the
        // probe has stopped.
        while (_probe->canReadLine())
            _probeLines << QString::fromUtf8(_probe->readLine()).trimmed();
    }
    return _probeLines;
}

void LanLab::stopProbe()
{
    if (!_probe)
        return;
    (void)probeLines(); // keep what it printed before it ends
    end(_probe);
}
