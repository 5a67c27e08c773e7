/*
 * Builds the whole tunnel scene in the constructor and takes it down in reverse order in the
 * destructor. The development service starts first, then a signed-in client; a trial profile
 * reveals the server's address, to which the client namespace or its LAN is then wired. The first
 * step that fails leaves its reason in _problem and skips the rest, so a test checks problem()
 * before using anything else. Pausing, resuming and restarting the server are signals to the
 * processes in its namespace.
 */
#include "netns_lab.h"

#include "await_task.h"
#include "backend/backend_client.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QCoroTask>

#include <csignal>
#include <exception>

namespace {

QString exceptionText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

TunnelLab::TunnelLab(Wiring wiring)
    : _wiring(wiring)
{
    _problem = NetNamespace::missingPrerequisite();
    if (!_problem.isEmpty())
        return;
    if (!_dir.isValid()) {
        _problem = QStringLiteral("no temporary directory");
        return;
    }
    _homePath = _dir.filePath(QStringLiteral("home"));
    QDir().mkpath(_homePath);
    // A null array here means HOME was unset, which differs from empty; the destructor restores
    // the value only when it is not null.
    _oldHome = qgetenv("HOME");
    qputenv("HOME", _homePath.toUtf8());
    qunsetenv("XDG_DATA_HOME");
    if (!_env.isolate()) {
        _problem = QStringLiteral("no temporary directory");
        return;
    }
    if (!_env.startServer({QStringLiteral("--openvpn")}).isReady()) {
        _problem = QStringLiteral("the development service did not start with --openvpn");
        return;
    }
    try {
        _backend = _env.client(QStringLiteral("demo@tarvolix.test"), TestEnv::Route::relay);
    } catch (...) {
        _problem = QStringLiteral("sign-in failed: ") + exceptionText(std::current_exception());
        return;
    }
    TestEnv::shareClient(_backend.get());

    const IssuedConfig probe = issue();
    const QRegularExpressionMatch remote =
        QRegularExpression(QStringLiteral("^remote (\\S+) \\d+"), QRegularExpression::MultilineOption)
            .match(probe.config);
    if (!remote.hasMatch()) {
        // On failure issue() answers an empty config and has already set _problem, so that more
        // exact reason is kept.
        _problem = _problem.isEmpty() ? QStringLiteral("the issued profile names no remote") : _problem;
        return;
    }
    _serverAddress = remote.captured(1);
    _serverNamespace = _env.server().openvpnNamespace();
    if (_serverNamespace.isEmpty()) {
        _problem = QStringLiteral("the development service named no OpenVPN namespace");
        return;
    }
    _client = std::make_unique<NetNamespace>();
    if (!_client->isValid()) {
        _problem = QStringLiteral("client namespace: ") + _client->error();
        return;
    }
    if (wiring == Wiring::direct) {
        if (!_client->linkTo(_serverNamespace, _serverAddress))
            _problem = QStringLiteral("client namespace: ") + _client->error();
        return;
    }
    _lan = std::make_unique<LanLab>(*_client, _serverNamespace, _serverAddress, _dir.path());
    if (!_lan->problem().isEmpty()) {
        _problem = QStringLiteral("LAN: ") + _lan->problem();
        return;
    }
    // Asked for after the trial profile, of which only the address was used; profiles issued from
    // here on are to be full-tunnel.
    const QJsonDocument full = _env.server().control(QStringLiteral("POST"), QStringLiteral("openvpn-tunnel"),
                                                     QJsonObject{{QStringLiteral("full"), true}});
    if (!full.object().value(QStringLiteral("full")).toBool())
        _problem = QStringLiteral("the development service would not issue full-tunnel profiles");
}

TunnelLab::~TunnelLab()
{
    // A server frozen by SIGSTOP would not act on a catchable signal such as SIGTERM until it is
    // continued.
    if (!_serverNamespace.isEmpty())
        resumeServer();
    _lan.reset();
    _client.reset(); // ends the client's openvpn processes with the namespace
    // The services must let go of the shared pointer before _backend frees the client it points
    // to.
    if (_backend)
        TestEnv::shareClient(nullptr);
    _backend.reset();
    _env.stopServer();
    if (!_oldHome.isNull())
        qputenv("HOME", _oldHome);
}

VpnPlatform TunnelLab::platform() const
{
    VpnPlatform p = VpnPlatform::forLinux(QStringLiteral("ID=debian\n"), true, {});
    p.commandPrefix = _client ? _client->execPrefix() : QStringList{};
    p.runBase = runBase();
    if (_wiring == Wiring::lan)
        p.guardsTraffic = true;
    return p;
}

// Exceptions do not reach the caller: the reason overwrites _problem and an empty config comes
// back. A later success does not clear that message.
IssuedConfig TunnelLab::issue(const QString &serverId)
{
    try {
        return awaitTask(ConfigService::issue(serverId));
    } catch (const ConfigFailure &failure) {
        _problem = QStringLiteral("vpn-config refused: ") + failure.toString();
    } catch (...) {
        _problem = QStringLiteral("vpn-config failed: ") + exceptionText(std::current_exception());
    }
    return {};
}

QString TunnelLab::tunnelServerAddress() const
{
    // The server's tunnel network shares the third number of its veth address: 10.214.N.1.
    return QStringLiteral("10.214.%1.1").arg(_serverAddress.section(QLatin1Char('.'), 2, 2));
}

// The constructor has already issued one profile, so compare counts taken before and after a step.
int TunnelLab::vpnConfigCalls()
{
    return int(_env.server().callsTo(QStringLiteral("/functions/v1/vpn-config")).size());
}

void TunnelLab::signalServer(int signal)
{
    for (const qint64 pid : NetNamespace::processesIn(_serverNamespace))
        ::kill(pid_t(pid), signal);
}

void TunnelLab::pauseServer()
{
    signalServer(SIGSTOP);
}

void TunnelLab::resumeServer()
{
    signalServer(SIGCONT);
}

void TunnelLab::restartServer()
{
    signalServer(SIGUSR1);
}

QList<qint64> TunnelLab::clientOpenVpns() const
{
    // Every openvpn started with this lab's files, also one still ending (the namespace lets go
    // of a process before the process has finished tearing its tunnel down).
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || !VpnPlatform::isOpenVpnRunning(pid))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // The run directory lies in this lab's own temporary folder, so another lab's openvpn does
        // not match. A process that has ended meanwhile fails to open and is skipped.
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(runBase().toUtf8()))
            found << pid;
    }
    return found;
}

// run() takes the program apart from its arguments, so mid(1) drops the prefix's leading "ip".
// Under -c, sys.argv[1] is the source folder and sys.argv[2] the address. The 5 s ping timeout
// stays below run()'s 10 s limit.
bool TunnelLab::pingThroughTunnel() const
{
    const QString script =
        QStringLiteral("import sys; sys.path.insert(0, sys.argv[1]); from devserver.openvpn_server import ping; "
                       "sys.exit(0 if ping(sys.argv[2], timeout=5) else 1)");
    return NetNamespace::run(QStringLiteral("ip"),
                             _client->execPrefix().mid(1)
                                 + QStringList{QStringLiteral("python3"), QStringLiteral("-c"), script,
                                               QStringLiteral(TARVOLIX_SOURCE_DIR), tunnelServerAddress()});
}

// Processes are killed before the folders go, so that none writes into them afterwards; a paused
// server is thawed for the next test.
void TunnelLab::clean()
{
    resumeServer();
    if (_client)
        _client->killProcesses();
    QDir(_homePath + QStringLiteral("/.local/state/tarvolix-vpn")).removeRecursively();
    QDir(runBase()).removeRecursively();
    QDir(_homePath + QStringLiteral("/Library")).removeRecursively();
}
