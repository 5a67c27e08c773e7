#include "vpn/vpn_engine_macos.h"

#include "backend/backend_client.h"
#include "core/wait_within.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "l10n/app_localizations.h"
#include "vpn/openvpn_config.h"
#include "vpn/openvpn_log.h"
#include "vpn/tunnel_blocking.h"
#include "vpn/tunnel_guard.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoroTimer>

#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr const char *kWho = "MacOsVpnEngine";
constexpr auto kPidWait = 2s; // openvpn writes its pid right after it forks away

const QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kOwnerDir = kOwnerFile | QFileDevice::ExeOwner;

// Created readable by the owner only: the credential file holds the password in clear text,
// and openvpn's log names the account.
bool writePrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QFile file(path);
    if (file.exists() && !file.setPermissions(kOwnerFile)) {
        *error = file.errorString();
        return false;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerFile)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        *error = file.errorString();
        return false;
    }
    file.close();
    return true;
}

bool makePrivateDir(const QString &path, QString *error)
{
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("cannot create ") + path;
        return false;
    }
    QFile::setPermissions(path, kOwnerDir);
    return true;
}

std::optional<qint64> readPid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = file.read(64).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

QString text(TextKey key)
{
    return AppLocalizations::of().text(key);
}

} // namespace

namespace MacOsVpnEngineText {
QString installOpenVpn(const VpnPlatform &platform)
{
    if (platform.installCommand.isEmpty())
        return text("engineInstallOpenVpnPackage");
    return AppLocalizations::fill(text("engineInstallOpenVpn"), {{QStringLiteral("command"), platform.installCommand}});
}
QString missingCredentials()
{
    return text("engineMissingCredentials");
}
QString cannotCreateDirectories()
{
    return text("engineCannotCreateDirectories");
}
QString cannotWriteConfig()
{
    return text("engineCannotWriteConfig");
}
QString noAdministratorRights()
{
    return text("engineNoAdministratorRights");
}
QString cannotReadLog()
{
    return text("engineCannotReadLog");
}
QString credentialsRejected()
{
    return text("engineCredentialsRejected");
}
QString startFailed()
{
    return text("engineStartFailed");
}
QString timedOut()
{
    return text("engineTimedOut");
}
QString noLog()
{
    return text("engineNoLog");
}
QString profileRefused()
{
    return text("engineProfileRefused");
}
QString noAuthorization()
{
    return text("engineNoAuthorization");
}
QString filesChanged()
{
    return text("engineFilesChanged");
}
QString unsafeRunDirectory()
{
    return text("engineUnsafeRunDirectory");
}
} // namespace MacOsVpnEngineText

MacOsVpnEngine::MacOsVpnEngine(VpnPlatform platform, QObject *parent)
    : QObject(parent)
    , _platform(std::move(platform))
{
    _pollTimer.setInterval(pollIntervalMs);
    QObject::connect(&_pollTimer, &QTimer::timeout, this, [this] {
        _elapsedMs += pollIntervalMs;
        _inspect(true);
    });
    _inspectSoon.setSingleShot(true);
    _inspectSoon.setInterval(0);
    QObject::connect(&_inspectSoon, &QTimer::timeout, this, [this] { _inspect(false); });
    QObject::connect(&_watcher, &QFileSystemWatcher::fileChanged, this,
                     [this](const QString &) { _scheduleInspect(); });
    QObject::connect(&_watcher, &QFileSystemWatcher::directoryChanged, this,
                     [this](const QString &) { _scheduleInspect(); });
}

// The tunnel outlives the engine (and the program): only disconnect stops it.
MacOsVpnEngine::~MacOsVpnEngine() = default;

QString MacOsVpnEngine::_logPath(const QString &name) const
{
    return _install ? _install->logDir + QLatin1Char('/') + name + QStringLiteral(".log") : QString();
}

QString MacOsVpnEngine::_pidPath(const QString &name) const
{
    return _install ? _install->logDir + QLatin1Char('/') + name + QStringLiteral(".pid") : QString();
}

std::optional<qint64> MacOsVpnEngine::_runningPid(const QString &name) const
{
    if (!_install || name.isEmpty())
        return std::nullopt;
    const std::optional<qint64> pid = readPid(_pidPath(name));
    return pid && VpnPlatform::isOpenVpnRunning(*pid) ? pid : std::nullopt;
}

bool MacOsVpnEngine::_startedWithoutPid(const QString &name) const
{
    if (readPid(_pidPath(name)) || !QFileInfo::exists(_pidPath(name)))
        return false;
    const std::optional<QStringList> lines = OpenVpnLog::_readLogLines(_logPath(name));
    if (!lines || lines->isEmpty())
        return false; // openvpn never started
    const OpenVpnStage stage = OpenVpnLog::readAttempt(*lines);
    return stage == OpenVpnStage::starting || stage == OpenVpnStage::connected;
}

void MacOsVpnEngine::_report(VPNStage stage, const QString &message)
{
    if (_onStage)
        _onStage(stage, message);
}

// Credentials are on the user's side only while a start runs: any found now were left by an
// earlier version or a start that never returned. Earlier versions' folder goes whole.
void MacOsVpnEngine::_removeStaleUserFiles() const
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return;
    if (!_platform.legacySupportDirBelowHome.isEmpty() && _platform.supportDirAbsolute.isEmpty())
        QDir(home + _platform.legacySupportDirBelowHome).removeRecursively();
    const QDir config(_platform.supportDir(home) + QStringLiteral("/config"));
    for (const QString &name : config.entryList({QStringLiteral("*.auth")}, QDir::Files | QDir::Hidden))
        QFile::remove(config.filePath(name));
}

QCoro::Task<void> MacOsVpnEngine::initialize(VpnStageCallback onStage)
{
    _onStage = std::move(onStage);
    _removeStaleUserFiles();
    if (!_install)
        _install = OpenVpnMacInstall::find(_platform);
    if (_platform.guardsTraffic && _install && QFileInfo::exists(_install->logDir + QStringLiteral("/guard.on"))) {
        // An earlier run (one that crashed) left root's firewall up: it stays until the user's stop.
        tvxlog::line(lcVpn, kWho, QStringLiteral("traffic outside the tunnel is still blocked from an earlier run"));
        TunnelBlocking::instance()->setActive(true);
    }
    _report(VPNStage::prepare);
    const auto running = [this](const QString &name) {
        if (_runningPid(name))
            return true;
        tvxlog::line(lcVpn, kWho,
                     QStringLiteral("the log of ") + name
                         + QStringLiteral(" shows a tunnel, but its openvpn process has ended"));
        return false;
    };
    const std::optional<QString> found =
        OpenVpnLog::findConnectedTunnel(_install ? std::optional<QString>(_install->logDir) : std::nullopt, running);
    if (found) {
        tvxlog::line(lcVpn, kWho, QStringLiteral("found the running tunnel ") + *found);
        _activeName = *found;
        _report(VPNStage::connected);
        _watchLog(*found, Phase::up);
    }
    co_return;
}

std::optional<RunningTunnel> MacOsVpnEngine::runningTunnel() const
{
    if (_phase != Phase::up || _watchedName.isEmpty())
        return std::nullopt;
    const std::optional<QStringList> lines = OpenVpnLog::_readLogLines(_logPath(_watchedName));
    return RunningTunnel{_watchedName, lines ? OpenVpnLog::upSince(*lines) : std::nullopt};
}

MacOsVpnEngine::OperationLock::OperationLock(MacOsVpnEngine *engine)
    : _engine(engine)
{}

MacOsVpnEngine::OperationLock::OperationLock(OperationLock &&other) noexcept
    : _engine(std::exchange(other._engine, nullptr))
{}

MacOsVpnEngine::OperationLock &MacOsVpnEngine::OperationLock::operator=(OperationLock &&other) noexcept
{
    if (this != &other) {
        if (_engine)
            _engine->_unlock();
        _engine = std::exchange(other._engine, nullptr);
    }
    return *this;
}

MacOsVpnEngine::OperationLock::~OperationLock()
{
    if (_engine)
        _engine->_unlock();
}

QCoro::Task<std::optional<MacOsVpnEngine::OperationLock>> MacOsVpnEngine::_lock()
{
    QPointer<MacOsVpnEngine> self(this);
    // No time limit: the operation before may be an administrator prompt the user has not answered.
    while (_busy) {
        // A wait that ends when this engine goes, too (a plain signal wait would never return then).
        (void)co_await waitWithin(this, &MacOsVpnEngine::_operationDone, std::chrono::hours(24));
        if (!self)
            co_return std::nullopt;
    }
    _busy = true;
    co_return OperationLock(this);
}

void MacOsVpnEngine::_unlock()
{
    _busy = false;
    Q_EMIT _operationDone();
}

namespace {

// The servers the firewall lets openvpn reach: literal remotes as they are, names as they
// resolve now (the firewall of an earlier attempt still lets these through).
QList<TunnelEndpoint> serversOf(const QString &config)
{
    QList<TunnelEndpoint> named;
    QList<TunnelEndpoint> servers = TunnelGuard::endpointsOf(config, &named);
    for (const TunnelEndpoint &name : named) {
        const QHostInfo info = QHostInfo::fromName(name.address);
        for (const QHostAddress &address : info.addresses()) {
            const TunnelEndpoint resolved{address.toString(), name.port, name.protocol};
            if (!servers.contains(resolved))
                servers << resolved;
        }
    }
    return servers;
}

// The backend the service asks for a fresh profile while it reconnects: reachable through the
// firewall too. Its addresses as they resolve now, else as they did last time (a lookup may be
// blocked by the firewall of an earlier attempt).
QList<TunnelEndpoint> backendEndpoints()
{
    static QList<TunnelEndpoint> last;
    const BackendClient *client = BackendClient::instance();
    if (!client)
        return last;
    const QUrl base = client->baseUrl();
    const int port = base.port(base.scheme() == QLatin1String("http") ? 80 : 443);
    QList<QHostAddress> addresses;
    if (const QHostAddress literal(base.host()); !literal.isNull())
        addresses << literal;
    else if (!base.host().isEmpty())
        addresses = QHostInfo::fromName(base.host()).addresses();
    QList<TunnelEndpoint> found;
    for (const QHostAddress &address : addresses) {
        if (!address.isLoopback()) // loopback is open anyway
            found << TunnelEndpoint{address.toString(), port, QStringLiteral("tcp")};
    }
    if (!addresses.isEmpty())
        last = found;
    return last;
}

} // namespace

QCoro::Task<void> MacOsVpnEngine::connect(std::shared_ptr<const VpnProfile> profile)
{
    const auto openvpn = std::dynamic_pointer_cast<const OpenVpnProfile>(profile);
    if (!openvpn)
        throw UnsupportedProfileException(QStringLiteral("MacOsVpnEngine"), profile);

    const quint64 generation = ++_generation;
    _stopWatching();
    QPointer<MacOsVpnEngine> self(this);
    const std::optional<OperationLock> lock = co_await _lock();
    if (!lock || generation != _generation)
        co_return; // gone, or a newer connect or disconnect came while this one waited

    if (std::optional<OpenVpnMacInstall> found = OpenVpnMacInstall::find(_platform))
        _install = std::move(found);
    if (!_install) {
        _fail(MacOsVpnEngineText::installOpenVpn(_platform), VpnEngineFailure::other);
        co_return;
    }
    if (!openvpn->username() || !openvpn->password()) {
        _fail(MacOsVpnEngineText::missingCredentials(), VpnEngineFailure::other);
        co_return;
    }
    const QString name = configNameFor(*openvpn);
    const OpenVpnMacInstall install = *_install;
    // openvpn reads root's copy of the credentials, in root's run directory.
    const BuiltConfig built =
        buildConfig(install.logDir + QLatin1Char('/') + name + QStringLiteral(".auth"), openvpn->config());
    if (!built.refused.isEmpty()) {
        // Nothing of this profile reaches root: no files, no prompt.
        tvxlog::error(lcVpn, kWho, QStringLiteral("refused the profile"), built.refused);
        _fail(MacOsVpnEngineText::profileRefused(), VpnEngineFailure::profileRefused);
        co_return;
    }

    QString error;
    if (!makePrivateDir(install.configDir, &error)) {
        tvxlog::error(lcVpn, kWho, QStringLiteral("could not create directories"), error);
        _fail(MacOsVpnEngineText::cannotCreateDirectories(), VpnEngineFailure::other);
        co_return;
    }
    QFile::setPermissions(QFileInfo(install.configDir).path(), kOwnerDir);

    for (const QString &directive : built.dropped)
        tvxlog::line(lcVpn, kWho,
                     QStringLiteral("dropped the directive \"") + directive + QStringLiteral("\" from the profile"));
    // Root copies these two files into its run directory and uses the copies only when they
    // match these digests, taken from the bytes built here (not read back).
    const QByteArray authBytes = buildAuthFile(*openvpn->username(), *openvpn->password()).toUtf8();
    const QByteArray configBytes = built.text.toUtf8();
    ConnectRequest request;
    request.uid = ::getuid();
    request.name = name;
    request.openvpnPath = install.openvpnPath;
    request.configPath = install.configDir + QLatin1Char('/') + name + QStringLiteral(".ovpn");
    request.configSha256 = OpenVpnMacInstall::sha256Hex(configBytes);
    request.authPath = install.configDir + QLatin1Char('/') + name + QStringLiteral(".auth");
    request.authSha256 = OpenVpnMacInstall::sha256Hex(authBytes);
    if (!writePrivateFile(request.authPath, authBytes, &error)
        || !writePrivateFile(request.configPath, configBytes, &error)) {
        QFile::remove(request.authPath);
        tvxlog::error(lcVpn, kWho, QStringLiteral("could not write the config"), error);
        _fail(MacOsVpnEngineText::cannotWriteConfig(), VpnEngineFailure::other);
        co_return;
    }

    if (const QString note = OpenVpnMacInstall::openvpnTrustNote(install.openvpnPath); !note.isEmpty())
        tvxlog::line(lcVpn, kWho, QStringLiteral("warning: ") + note);

    _activeName = name;
    _lastFailure = VpnEngineFailure::none;
    // "Waiting for the administrator" only while a prompt is really shown.
    const bool prompts = _platform.showsPrompt();
    _report(prompts ? VPNStage::authorizing : VPNStage::connecting);

    // Root sets the firewall before openvpn starts and keeps it until the user's stop.
    QStringList rootArguments = OpenVpnMacInstall::connectArguments(request);
    TunnelGuardOptions guardOptions;
    if (_platform.guardsTraffic) {
        guardOptions = TunnelBlocking::instance()->options(serversOf(built.text) + backendEndpoints());
        rootArguments += TunnelGuard::rootArguments(guardOptions);
    }
    const QString pidPath = _pidPath(name);
    const ElevatedRun started = co_await _runElevated(rootArguments);
    // Root has its own copy now (or none): the password does not stay in the user's folder.
    QFile::remove(request.authPath);
    if (!self)
        co_return;
    // A start that failed after the firewall was set leaves it set: the user still wants the tunnel.
    if (_platform.guardsTraffic && (started.kind == Elevated::done || started.kind == Elevated::failed))
        TunnelBlocking::instance()->setActive(guardOptions.block);
    if (started.kind == Elevated::done && generation != _generation) {
        // A disconnect or a newer connect is queued behind this one: it stops this process
        // through the pid file, so let openvpn write it first.
        co_await _waitForPid(pidPath);
        co_return;
    }
    if (generation != _generation)
        co_return;
    switch (started.kind) {
    case Elevated::done:
        if (prompts)
            _report(VPNStage::connecting);
        _watchLog(name, Phase::starting);
        break;
    case Elevated::declined:
        _fail(MacOsVpnEngineText::noAdministratorRights(), VpnEngineFailure::elevationRefused);
        break;
    case Elevated::unauthorised:
        _fail(MacOsVpnEngineText::noAuthorization(), VpnEngineFailure::other);
        break;
    case Elevated::notRun:
        _fail(MacOsVpnEngineText::noAdministratorRights(), VpnEngineFailure::other);
        break;
    case Elevated::failed:
        switch (RootExit(started.rootExit.value_or(-1))) {
        case RootExit::changedFile:
            _fail(MacOsVpnEngineText::filesChanged(), VpnEngineFailure::other);
            break;
        case RootExit::unsafeRunDirectory:
            _fail(MacOsVpnEngineText::unsafeRunDirectory(), VpnEngineFailure::other);
            break;
        default:
            _fail(MacOsVpnEngineText::startFailed(), VpnEngineFailure::other);
            break;
        }
        break;
    }
}

QCoro::Task<void> MacOsVpnEngine::forgetConnectionFiles()
{
    QPointer<MacOsVpnEngine> self(this);
    if (_install)
        QDir(_install->configDir).removeRecursively();
    else if (const QString home = qEnvironmentVariable("HOME"); !home.isEmpty())
        QDir(_platform.supportDir(home) + QStringLiteral("/config")).removeRecursively();
    // Root's copies of credentials: the tunnel's own goes when it ends; one left behind (the
    // program was not running then) needs root to remove it.
    const QString runDir = _install ? _install->logDir : OpenVpnMacInstall::runDirFor(_platform, ::getuid());
    const QStringList left = QDir(runDir).entryList({QStringLiteral("*.auth")}, QDir::Files);
    if (left.isEmpty())
        co_return;
    const std::optional<OperationLock> lock = co_await _lock();
    if (!lock || !self)
        co_return;
    tvxlog::line(lcVpn, kWho, QStringLiteral("removing root's copies of the credentials"));
    co_await _runElevated(OpenVpnMacInstall::forgetArguments(::getuid()));
}

QCoro::Task<void> MacOsVpnEngine::_waitForPid(QString pidPath)
{
    QPointer<MacOsVpnEngine> self(this);
    const auto deadline = std::chrono::steady_clock::now() + kPidWait;
    // openvpn removes the file again when it exits.
    while (QFileInfo::exists(pidPath) && !readPid(pidPath) && std::chrono::steady_clock::now() < deadline) {
        co_await QCoro::sleepFor(25ms);
        if (!self)
            co_return;
    }
}

// openvpn ends by itself after a failed start; one that had the tunnel up and could not
// restore it goes on trying, and is stopped here when nothing will start another.
QCoro::Task<void> MacOsVpnEngine::stopLeftover()
{
    if (_phase != Phase::idle || !_runningPid(_activeName))
        co_return;
    const quint64 generation = _generation;
    QPointer<MacOsVpnEngine> self(this);
    const std::optional<OperationLock> lock = co_await _lock();
    if (!lock || generation != _generation || _phase != Phase::idle || !_runningPid(_activeName))
        co_return; // gone, or a newer connect or disconnect took over
    tvxlog::line(lcVpn, kWho, QStringLiteral("stopping the openvpn process that outlived its tunnel"));
    // Not the user's stop: the firewall stays.
    QStringList arguments = OpenVpnMacInstall::disconnectArguments(::getuid(), _activeName);
    if (_platform.guardsTraffic)
        arguments << QStringLiteral("keep-guard");
    co_await _runElevated(arguments);
}

QCoro::Task<void> MacOsVpnEngine::disconnect()
{
    const quint64 generation = ++_generation;
    _stopWatching();
    QPointer<MacOsVpnEngine> self(this);
    const std::optional<OperationLock> lock = co_await _lock();
    if (!lock || generation != _generation)
        co_return; // gone, or a newer connect took over (it stops what runs)

    if (_install && !_activeName.isEmpty()) {
        if (_startedWithoutPid(_activeName))
            co_await _waitForPid(_pidPath(_activeName));
        if (!self)
            co_return;
        // The user's stop also removes the firewall, when openvpn has already ended too.
        const bool guarded = _platform.guardsTraffic && TunnelBlocking::instance()->active();
        if (_runningPid(_activeName) || guarded) {
            co_await _runElevated(OpenVpnMacInstall::disconnectArguments(::getuid(), _activeName));
            if (!self)
                co_return;
            if (_platform.guardsTraffic)
                TunnelBlocking::instance()->setActive(false);
        } else {
            tvxlog::line(lcVpn, kWho,
                         QStringLiteral("no openvpn process of ") + _activeName + QStringLiteral(" is running"));
        }
    } else if (_install && _platform.guardsTraffic && TunnelBlocking::instance()->active()) {
        // No tunnel of this run, but a firewall of an earlier one: the user's stop lifts it.
        const QStringList lift{QStringLiteral("guard"), QString::number(::getuid()), QStringLiteral("off")};
        co_await _runElevated(lift);
        if (!self)
            co_return;
        TunnelBlocking::instance()->setActive(false);
    }
    _activeName.clear();
    _report(VPNStage::disconnected);
}

QCoro::Task<MacOsVpnEngine::ElevatedRun> MacOsVpnEngine::_runElevated(QStringList arguments)
{
    const PrivilegedCommand command = OpenVpnMacInstall::privileged(_platform, arguments);
    QProcess process; // not a child: an engine deleted meanwhile must not delete what is awaited
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessEnvironment(RootScript::environment(_platform));
    const bool running = co_await qCoro(process).start(QIODevice::ReadOnly, 30s);
    if (!running) {
        tvxlog::error(lcVpn, kWho, QStringLiteral("could not run ") + command.tool, process.errorString());
        co_return ElevatedRun{Elevated::notRun, std::nullopt};
    }
    // No time limit: the prompt waits for the user as long as the system shows it.
    const bool finished = co_await qCoro(process).waitForFinished(std::chrono::milliseconds(-1));
    // What root and openvpn said (openvpn's own start errors among it): the log is where they
    // can be read now that nothing the user can edit explains them.
    const QString output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QString detail = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (!output.isEmpty())
        tvxlog::line(lcVpn, kWho, command.tool + QStringLiteral(" said: ") + output.left(4000));
    if (!finished || process.exitStatus() != QProcess::NormalExit) {
        tvxlog::error(lcVpn, kWho, command.tool + QStringLiteral(" ended abnormally"), process.errorString());
        co_return ElevatedRun{Elevated::failed, std::nullopt};
    }
    if (process.exitCode() != 0) {
        tvxlog::error(lcVpn, kWho, command.tool + QStringLiteral(" exited ") + QString::number(process.exitCode()),
                      detail.left(4000));
        if (_platform.isDeclined(process.exitCode(), detail)) {
            tvxlog::line(lcVpn, kWho, QStringLiteral("the administrator prompt was declined"));
            co_return ElevatedRun{Elevated::declined, std::nullopt};
        }
        if (_platform.isUnauthorised(process.exitCode())) {
            tvxlog::line(lcVpn, kWho, QStringLiteral("no administrator rights can be had here"));
            co_return ElevatedRun{Elevated::unauthorised, std::nullopt};
        }
        co_return ElevatedRun{Elevated::failed, OpenVpnMacInstall::rootExitCode(_platform, process.exitCode(), detail)};
    }
    if (!detail.isEmpty())
        tvxlog::line(lcVpn, kWho, command.tool + QStringLiteral(" said: ") + detail.left(4000));
    co_return ElevatedRun{Elevated::done, std::nullopt};
}

void MacOsVpnEngine::_watchLog(const QString &name, Phase phase)
{
    _stopWatching();
    _phase = phase;
    _watchedName = name;
    _elapsedMs = 0;
    _readLogSize = -1;
    _restartSinceMs = 0;
    _pollTimer.start();
    if (_platform.watchLogFile) {
        _watcher.addPath(_install->logDir);
        if (QFileInfo::exists(_logPath(name)))
            _watcher.addPath(_logPath(name));
        _scheduleInspect(); // lines written before the watch began
    }
}

void MacOsVpnEngine::_stopWatching()
{
    _pollTimer.stop();
    _inspectSoon.stop();
    if (!_watcher.files().isEmpty())
        _watcher.removePaths(_watcher.files());
    if (!_watcher.directories().isEmpty())
        _watcher.removePaths(_watcher.directories());
    _phase = Phase::idle;
    _watchedName.clear();
    _restartSinceMs = 0;
}

void MacOsVpnEngine::_scheduleInspect()
{
    if (_phase != Phase::idle && !_inspectSoon.isActive())
        _inspectSoon.start();
}

void MacOsVpnEngine::_inspect(bool tick)
{
    if (_phase == Phase::idle)
        return;
    const bool limitReached = tick && _phase == Phase::starting && _elapsedMs >= startLimitMs;
    // The process first: once it has ended, its log is complete.
    std::optional<bool> alive;
    if (const std::optional<qint64> pid = readPid(_pidPath(_watchedName)))
        alive = VpnPlatform::isOpenVpnRunning(*pid);
    if (_restartSinceMs != 0 && QDateTime::currentMSecsSinceEpoch() - _restartSinceMs >= restartLimitMs) {
        tvxlog::line(lcVpn, kWho,
                     QStringLiteral("openvpn did not restore the tunnel ") + _watchedName
                         + QStringLiteral(" within 60 s"));
        _tunnelEnded();
        return;
    }

    const QString path = _logPath(_watchedName);
    if (!QFileInfo::exists(path)) {
        if (limitReached)
            _fail(MacOsVpnEngineText::noLog(), VpnEngineFailure::other);
        else if (_phase == Phase::up && alive == false)
            _tunnelEnded();
        return;
    }
    if (_platform.watchLogFile && !_watcher.files().contains(path))
        _watcher.addPath(path);
    // A long-lived tunnel's log only grows: the poll re-reads it only when it has changed.
    const qint64 size = QFileInfo(path).size();
    if (_phase == Phase::up && tick && size == _readLogSize && alive != false)
        return;
    _readLogSize = size;
    QString error;
    const std::optional<QStringList> lines = OpenVpnLog::_readLogLines(path, &error);
    if (!lines) {
        tvxlog::error(lcVpn, kWho, QStringLiteral("could not read the log"), error);
        if (limitReached)
            _fail(MacOsVpnEngineText::cannotReadLog(), VpnEngineFailure::other);
        else if (_phase == Phase::up && alive == false)
            _tunnelEnded();
        return;
    }
    if (_phase == Phase::starting)
        _inspectStarting(*lines, tick, alive);
    else
        _inspectUp(*lines, alive);
}

void MacOsVpnEngine::_inspectStarting(const QStringList &lines, bool tick, std::optional<bool> alive)
{
    const QStringList last = lines.mid(std::max<qsizetype>(0, lines.size() - logLinesRead));
    switch (OpenVpnLog::readAttempt(last)) {
    case OpenVpnStage::connected:
        _phase = Phase::up; // keep following: a tunnel that ends must be noticed
        _report(VPNStage::connected);
        return;
    case OpenVpnStage::authFailed:
        _fail(MacOsVpnEngineText::credentialsRejected(), VpnEngineFailure::credentialsRejected);
        return;
    case OpenVpnStage::failed:
    case OpenVpnStage::stopped: // ended before the tunnel came up: a failed start, not a drop
        // openvpn's one try got no answer: the same time-out the engine's own limit reports.
        _fail(OpenVpnLog::gaveUpConnecting(last) ? MacOsVpnEngineText::timedOut() : MacOsVpnEngineText::startFailed(),
              VpnEngineFailure::other);
        return;
    case OpenVpnStage::starting:
    case OpenVpnStage::unknown:
        break;
    }
    if (alive == false)
        _fail(MacOsVpnEngineText::startFailed(), VpnEngineFailure::other);
    else if (tick && _elapsedMs >= startLimitMs)
        _fail(MacOsVpnEngineText::timedOut(), VpnEngineFailure::other);
}

void MacOsVpnEngine::_inspectUp(const QStringList &lines, std::optional<bool> alive)
{
    switch (OpenVpnLog::readAfterConnected(lines)) {
    case TunnelEnd::stillUp:
        if (alive == false) {
            _tunnelEnded();
        } else if (_restartSinceMs != 0) {
            _restartSinceMs = 0;
            tvxlog::line(lcVpn, kWho, QStringLiteral("openvpn restored the tunnel ") + _watchedName);
            _report(VPNStage::connected);
        }
        return;
    case TunnelEnd::restarting:
        // openvpn reconnects by itself (ping-restart, a reset connection): no drop unless it
        // ends or takes too long.
        if (alive == false) {
            _tunnelEnded();
        } else if (_restartSinceMs == 0) {
            _restartSinceMs = QDateTime::currentMSecsSinceEpoch();
            tvxlog::line(lcVpn, kWho, QStringLiteral("openvpn is restarting the tunnel ") + _watchedName);
            _report(VPNStage::connecting);
        }
        return;
    case TunnelEnd::stopped:
        _tunnelEnded();
        return;
    case TunnelEnd::authFailed:
        _fail(MacOsVpnEngineText::credentialsRejected(), VpnEngineFailure::credentialsRejected);
        return;
    case TunnelEnd::failed:
        // Its one try to get the tunnel back failed: openvpn has ended, the tunnel is gone.
        if (OpenVpnLog::gaveUpConnecting(lines))
            _tunnelEnded();
        else
            _fail(MacOsVpnEngineText::startFailed(), VpnEngineFailure::other);
        return;
    }
}

bool MacOsVpnEngine::recheckTunnel()
{
    if (_busy || _phase == Phase::starting)
        return true; // an attempt is under way: its outcome will come
    if (_phase != Phase::up)
        return false;
    _readLogSize = -1; // read it whatever its size
    _inspect(false);
    return _phase == Phase::up;
}

void MacOsVpnEngine::_tunnelEnded()
{
    const QString name = _watchedName;
    _stopWatching();
    tvxlog::line(lcVpn, kWho, QStringLiteral("the tunnel ") + name + QStringLiteral(" has ended"));
    // An openvpn still trying ends by itself after its one try; the next start stops it first.
    _report(VPNStage::disconnected);
}

void MacOsVpnEngine::_fail(const QString &message, VpnEngineFailure kind)
{
    _stopWatching();
    _lastFailure = kind;
    _report(VPNStage::error, message);
}
