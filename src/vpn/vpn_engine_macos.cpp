#include "vpn/vpn_engine_macos.h"

#include "backend/wait_within.h"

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
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHostInfo>
#include <QProcess>
#include <QCoroProcess>
#include <QCoroSignal>
#include <QCoroTimer>

#include <unistd.h>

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

// Releases the engine's operation lock when the operation's coroutine ends, however it ends.
class OperationGuard {
public:
    OperationGuard(QObject *engine, std::function<void()> unlock)
        : _engine(engine)
        , _unlock(std::move(unlock))
    {}
    ~OperationGuard()
    {
        if (_engine)
            _unlock();
    }
    OperationGuard(const OperationGuard &) = delete;
    OperationGuard &operator=(const OperationGuard &) = delete;

private:
    QPointer<QObject> _engine;
    std::function<void()> _unlock;
};

QString text(const char *key)
{
    return AppLocalizations::of().text(QString::fromLatin1(key));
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

QString MacOsVpnEngine::_runDir() const
{
    return _platform.rootRunDir + QLatin1Char('/') + QString::number(::getuid());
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

} // namespace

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

QCoro::Task<void> MacOsVpnEngine::initialize(VpnStageCallback onStage)
{
    _onStage = std::move(onStage);
    if (!_install)
        _install = OpenVpnMacInstall::find(_platform);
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

QCoro::Task<bool> MacOsVpnEngine::_lock()
{
    QPointer<MacOsVpnEngine> self(this);
    // No time limit: the operation before may be an administrator prompt the user has not answered.
    while (_busy) {
        // A wait that ends when this engine goes, too (a plain signal wait would never return then).
        (void)co_await waitWithin(this, &MacOsVpnEngine::_operationDone, std::chrono::hours(24));
        if (!self)
            co_return false;
    }
    _busy = true;
    co_return true;
}

void MacOsVpnEngine::_unlock()
{
    _busy = false;
    Q_EMIT _operationDone();
}

QCoro::Task<void> MacOsVpnEngine::connect(std::shared_ptr<const VpnProfile> profile)
{
    const auto openvpn = std::dynamic_pointer_cast<const OpenVpnProfile>(profile);
    if (!openvpn)
        throw UnsupportedProfileException(QStringLiteral("MacOsVpnEngine"), profile);

    const quint64 generation = ++_generation;
    _stopWatching();
    QPointer<MacOsVpnEngine> self(this);
    const bool locked = co_await _lock(); // bound first: GCC 12 miscompiles a co_await in a condition
    if (!locked)
        co_return;
    OperationGuard guard(this, [this] { _unlock(); });
    if (generation != _generation)
        co_return; // a newer connect or disconnect came while this one waited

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
    const QString authPath = install.configDir + QLatin1Char('/') + name + QStringLiteral(".auth");
    const BuiltConfig built = buildConfig(authPath, openvpn->config());
    if (!built.refused.isEmpty()) {
        // Nothing of this profile reaches root: no files, no prompt.
        tvxlog::error(lcVpn, kWho, QStringLiteral("refused the profile"), built.refused);
        _fail(MacOsVpnEngineText::profileRefused(), VpnEngineFailure::profileRefused);
        co_return;
    }

    QString error;
    if (!makePrivateDir(install.configDir, &error) || !makePrivateDir(install.logDir, &error)) {
        tvxlog::error(lcVpn, kWho, QStringLiteral("could not create directories"), error);
        _fail(MacOsVpnEngineText::cannotCreateDirectories(), VpnEngineFailure::other);
        co_return;
    }
    QFile::setPermissions(QFileInfo(install.configDir).path(), kOwnerDir);

    // openvpn processes of this client that still run: the new start stops them first.
    QList<qint64> earlier;
    for (const QString &previous : {_activeName, name}) {
        if (const std::optional<qint64> pid = _runningPid(previous); pid && !earlier.contains(*pid))
            earlier << *pid;
    }

    const QString configPath = install.configDir + QLatin1Char('/') + name + QStringLiteral(".ovpn");
    const QString logPath = _logPath(name);
    const QString pidPath = _pidPath(name);
    if (QFileInfo::exists(pidPath))
        QFile::remove(pidPath);

    for (const QString &directive : built.dropped)
        tvxlog::line(lcVpn, kWho,
                     QStringLiteral("dropped the directive \"") + directive + QStringLiteral("\" from the profile"));
    if (!writePrivateFile(authPath, buildAuthFile(*openvpn->username(), *openvpn->password()).toUtf8(), &error)
        || !writePrivateFile(configPath, built.text.toUtf8(), &error)) {
        tvxlog::error(lcVpn, kWho, QStringLiteral("could not write the config"), error);
        _fail(MacOsVpnEngineText::cannotWriteConfig(), VpnEngineFailure::other);
        co_return;
    }
    if (!writePrivateFile(logPath, {}, &error) || !writePrivateFile(pidPath, {}, &error))
        tvxlog::error(lcVpn, kWho, QStringLiteral("could not pre-create the log"), error);

    // The DNS script root copies into its own directory, checked against these bytes.
    const GuardSystem system = TunnelGuard::currentSystem();
    const QString runDir = _runDir();
    TunnelGuardOptions guardOptions;
    QString guardSteps;
    QStringList guardOpenVpnOptions;
    if (_platform.guardsTraffic) {
        const QString scriptSource = install.configDir + QLatin1Char('/') + TunnelGuard::dnsScriptName();
        const QByteArray script = TunnelGuard::dnsScript(system, runDir).toUtf8();
        if (!writePrivateFile(scriptSource, script, &error)) {
            tvxlog::error(lcVpn, kWho, QStringLiteral("could not write the DNS script"), error);
            _fail(MacOsVpnEngineText::cannotWriteConfig(), VpnEngineFailure::other);
            co_return;
        }
        guardOptions = TunnelBlocking::instance()->options(serversOf(built.text));
        guardSteps = TunnelGuard::startSteps(
                         system, guardOptions, scriptSource, runDir,
                         QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex()))
            + QStringLiteral("; ");
        guardOpenVpnOptions = TunnelGuard::openVpnScriptOptions(TunnelGuard::scriptPath(runDir));
    }

    _activeName = name;
    _lastFailure = VpnEngineFailure::none;
    // "Waiting for the administrator" only while a prompt is really shown.
    const bool prompts = _platform.showsPrompt();
    _report(prompts ? VPNStage::authorizing : VPNStage::connecting);

    const Elevated started = co_await _runElevated(
        guardSteps
        + OpenVpnMacInstall::connectShellCommand(configPath, logPath, install.openvpnPath, pidPath, earlier,
                                                 guardOpenVpnOptions));
    if (!self)
        co_return;
    // The firewall stays from here (also when openvpn then failed) until the user's stop.
    if (_platform.guardsTraffic && (started == Elevated::done || started == Elevated::failed))
        TunnelBlocking::instance()->setActive(guardOptions.block);
    if (started == Elevated::done && generation != _generation) {
        // A disconnect or a newer connect is queued behind this one: it stops this process
        // through the pid file, so let openvpn write it first.
        co_await _waitForPid(pidPath);
        co_return;
    }
    if (generation != _generation)
        co_return;
    switch (started) {
    case Elevated::done:
        if (prompts)
            _report(VPNStage::connecting);
        _watchLog(name, Phase::starting);
        break;
    case Elevated::declined:
        _fail(MacOsVpnEngineText::noAdministratorRights(), VpnEngineFailure::elevationRefused);
        break;
    case Elevated::notRun:
        _fail(MacOsVpnEngineText::noAdministratorRights(), VpnEngineFailure::other);
        break;
    case Elevated::failed:
        _fail(MacOsVpnEngineText::startFailed(), VpnEngineFailure::other);
        break;
    }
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
    const bool locked = co_await _lock(); // bound first: GCC 12 miscompiles a co_await in a condition
    if (!locked)
        co_return;
    OperationGuard guard(this, [this] { _unlock(); });
    if (generation != _generation || _phase != Phase::idle || !_runningPid(_activeName))
        co_return; // a newer connect or disconnect took over
    tvxlog::line(lcVpn, kWho, QStringLiteral("stopping the openvpn process that outlived its tunnel"));
    co_await _runElevated(OpenVpnMacInstall::disconnectShellCommand(_pidPath(_activeName)));
}

QCoro::Task<void> MacOsVpnEngine::disconnect()
{
    const quint64 generation = ++_generation;
    _stopWatching();
    QPointer<MacOsVpnEngine> self(this);
    const bool locked = co_await _lock(); // bound first: GCC 12 miscompiles a co_await in a condition
    if (!locked)
        co_return;
    OperationGuard guard(this, [this] { _unlock(); });
    if (generation != _generation)
        co_return; // a newer connect took over; it stops what runs

    if (_install && !_activeName.isEmpty()) {
        if (_startedWithoutPid(_activeName))
            co_await _waitForPid(_pidPath(_activeName));
        if (!self)
            co_return;
        const bool running = _runningPid(_activeName).has_value();
        if (!running)
            tvxlog::line(lcVpn, kWho,
                         QStringLiteral("no openvpn process of ") + _activeName + QStringLiteral(" is running"));
        if (!_platform.guardsTraffic && running) {
            co_await _runElevated(OpenVpnMacInstall::disconnectShellCommand(_pidPath(_activeName)));
            if (!self)
                co_return;
        } else if (_platform.guardsTraffic) {
            // openvpn ends first, then its DNS settings and the firewall go (also when openvpn
            // had already ended: the firewall stays until the user's stop).
            co_await _runElevated(QStringLiteral("( ")
                                  + OpenVpnMacInstall::disconnectShellCommand(_pidPath(_activeName))
                                  + QStringLiteral(" ); ")
                                  + TunnelGuard::stopSteps(TunnelGuard::currentSystem(), _runDir()));
            if (!self)
                co_return;
            TunnelBlocking::instance()->setActive(false);
        }
    }
    _activeName.clear();
    _report(VPNStage::disconnected);
}

QCoro::Task<MacOsVpnEngine::Elevated> MacOsVpnEngine::_runElevated(QString shellCommand)
{
    const PrivilegedCommand command = OpenVpnMacInstall::privileged(_platform, shellCommand);
    QProcess process; // not a child: an engine deleted meanwhile must not delete what is awaited
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    const bool running = co_await qCoro(process).start(QIODevice::ReadOnly, 30s);
    if (!running) {
        tvxlog::error(lcVpn, kWho, QStringLiteral("could not run ") + command.tool, process.errorString());
        co_return Elevated::notRun;
    }
    // No time limit: the prompt waits for the user as long as the system shows it.
    const bool finished = co_await qCoro(process).waitForFinished(std::chrono::milliseconds(-1));
    if (!finished || process.exitStatus() != QProcess::NormalExit) {
        tvxlog::error(lcVpn, kWho, command.tool + QStringLiteral(" ended abnormally"), process.errorString());
        co_return Elevated::failed;
    }
    if (process.exitCode() != 0) {
        const QString detail = QString::fromUtf8(process.readAllStandardError()).trimmed();
        tvxlog::error(lcVpn, kWho, command.tool + QStringLiteral(" exited ") + QString::number(process.exitCode()),
                      detail);
        const bool declined = _platform.isDeclined(process.exitCode(), detail);
        if (declined)
            tvxlog::line(lcVpn, kWho, QStringLiteral("the administrator prompt was declined"));
        co_return declined ? Elevated::declined : Elevated::failed;
    }
    co_return Elevated::done;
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
