#pragma once

#include "platform/root_script.h"
#include "platform/vpn_platform.h"
#include "vpn/vpn_engine.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

// A further file root copies into the run directory beside the configuration and checks
// against its digest before openvpn starts: the run directory's copy is NAME + "." + suffix.
struct RootFile {
    QString suffix;
    QString path;
    QByteArray sha256; // lower-case hex, of the bytes the client wrote
};

// What root needs to start one tunnel; the digests are of the bytes the client built, never
// of what it reads back from disk.
struct ConnectRequest {
    qint64 uid = -1;
    QString name;
    QString openvpnPath;
    QString configPath;
    QByteArray configSha256;
    QString authPath;
    QByteArray authSha256;
    QList<RootFile> extraFiles;
};

// The user's installed openvpn, the user's and root's working directories, and the privileged
// commands: one root script (tarvolix-vpn-privileged) with its arguments, however it is reached.
// Runs nothing itself.
struct OpenVpnMacInstall {
    QString openvpnPath;
    // The user's side: where the client writes the configuration and credentials it built.
    QString configDir;
    // Root's run directory for this user (runBase + "/" + uid): root's copies, and openvpn's log
    // and pid files, which the user may read but not change.
    QString logDir;

    static constexpr const char *scriptName = "tarvolix-vpn-privileged";

    // The first candidate that exists, with directories under HOME; none without either.
    [[nodiscard]] static std::optional<OpenVpnMacInstall> find(const VpnPlatform &platform = VpnPlatform::forMacOs());
    [[nodiscard]] static QString runDirFor(const VpnPlatform &platform, qint64 uid);

    // The root script's text, as installed for polkit.
    [[nodiscard]] static QString rootScript();
    // The script's arguments for each command.
    [[nodiscard]] static QStringList connectArguments(const ConnectRequest &request);
    [[nodiscard]] static QStringList disconnectArguments(qint64 uid, const QString &name);
    [[nodiscard]] static QStringList forgetArguments(qint64 uid);
    [[nodiscard]] static QStringList installArguments(qint64 uid, const QString &package, const QByteArray &sha256);

    // "/bin/sh -c '<script>' tarvolix-vpn-privileged 'ARG'...": one shell command, each word quoted.
    [[nodiscard]] static QString shellCommand(const QStringList &arguments);
    // The AppleScript texts (what osascript runs).
    [[nodiscard]] static QString connectCommand(const ConnectRequest &request);
    [[nodiscard]] static QString disconnectCommand(qint64 uid, const QString &name);

    // "do shell script "..." with administrator privileges"
    [[nodiscard]] static QString administratorScript(const QString &shellCommand);
    // How the platform runs root's script with these arguments with administrator rights.
    [[nodiscard]] static PrivilegedCommand privileged(const VpnPlatform &platform, const QStringList &arguments);
    // The script's own exit code from a failed privileged run (osascript wraps it as "(N)").
    [[nodiscard]] static std::optional<int> rootExitCode(const VpnPlatform &platform, int exitCode,
                                                         const QString &errorOutput);
    // Why root should not rely on this openvpn (it or its folder can be changed without
    // administrator rights), or empty.
    [[nodiscard]] static QString openvpnTrustNote(const QString &openvpnPath);

    // What root's script adds to openvpn's command line after the configuration (so that
    // nothing in the configuration can override it).
    [[nodiscard]] static QStringList openVpnOptions();

    // Lower-case hex SHA-256, as root's script compares it.
    [[nodiscard]] static QByteArray sha256Hex(const QByteArray &bytes);

    [[nodiscard]] static QString _q(const QString &text);
    [[nodiscard]] static QString _appleScript(const QString &text);
};

// The engine's failure texts, in the interface language (Chinese by default).
namespace MacOsVpnEngineText {
[[nodiscard]] QString installOpenVpn(const VpnPlatform &platform);
[[nodiscard]] QString missingCredentials();
[[nodiscard]] QString cannotCreateDirectories();
[[nodiscard]] QString cannotWriteConfig();
[[nodiscard]] QString noAdministratorRights();
[[nodiscard]] QString cannotReadLog();
[[nodiscard]] QString credentialsRejected();
[[nodiscard]] QString startFailed();
[[nodiscard]] QString timedOut();
[[nodiscard]] QString noLog();
[[nodiscard]] QString profileRefused();
[[nodiscard]] QString noAuthorization();
[[nodiscard]] QString filesChanged();
[[nodiscard]] QString unsafeRunDirectory();
} // namespace MacOsVpnEngineText

// Runs the user's openvpn as a root daemon behind the system's administrator prompt and
// learns the tunnel's state from openvpn's log: followed by a file watcher, with a 700 ms poll
// as the fallback (and the clock of the 40-second limit). After `connected` it keeps following
// the log and the process: openvpn's own restart is `connecting` until the tunnel is back
// (`connected`), and only a process that ends, or a restart not done within 60 s, is a drop.
class MacOsVpnEngine final : public QObject, public VpnEngine {
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 700;
    static constexpr int startLimitMs = 40000;
    static constexpr int logLinesRead = 200;
    static constexpr qint64 restartLimitMs = 60000;

    explicit MacOsVpnEngine(VpnPlatform platform = VpnPlatform::current(), QObject *parent = nullptr);
    ~MacOsVpnEngine() override;

    QCoro::Task<void> initialize(VpnStageCallback onStage) override;
    QCoro::Task<void> connect(std::shared_ptr<const VpnProfile> profile) override;
    QCoro::Task<void> disconnect() override;
    [[nodiscard]] bool reportsTraffic() const override { return false; }
    [[nodiscard]] VpnEngineFailure lastFailure() const override { return _lastFailure; }
    bool recheckTunnel() override;
    QCoro::Task<void> stopLeftover() override;
    [[nodiscard]] std::optional<RunningTunnel> runningTunnel() const override;

    [[nodiscard]] const std::optional<OpenVpnMacInstall> &install() const { return _install; }
    [[nodiscard]] const QString &activeName() const { return _activeName; }
    [[nodiscard]] const VpnPlatform &platform() const { return _platform; }

    // Sign-out: removes the user's copies of the profile and credentials, and root's copies of
    // the credentials (through the administrator prompt, only when root still holds some).
    QCoro::Task<void> forgetConnectionFiles() override;

private:
    enum class Phase { idle, starting, up };
    enum class Elevated { done, declined, unauthorised, notRun, failed };
    struct ElevatedRun {
        Elevated kind = Elevated::notRun;
        std::optional<int> rootExit; // the script's exit code when it ran and failed
    };

    QCoro::Task<ElevatedRun> _runElevated(QStringList arguments);
    void _removeStaleUserFiles() const;
    // Held while one of the engine's operations runs; the next one waits for it (it may be an
    // administrator prompt). Let go when the operation's coroutine ends, however it ends.
    class OperationLock {
    public:
        explicit OperationLock(MacOsVpnEngine *engine);
        OperationLock(OperationLock &&other) noexcept;
        OperationLock(const OperationLock &) = delete;
        OperationLock &operator=(const OperationLock &) = delete;
        OperationLock &operator=(OperationLock &&other) noexcept;
        ~OperationLock();

    private:
        QPointer<MacOsVpnEngine> _engine;
    };
    // None when the engine went while waiting.
    QCoro::Task<std::optional<OperationLock>> _lock();
    void _unlock();
    void _watchLog(const QString &name, Phase phase);
    void _stopWatching();
    void _scheduleInspect();
    void _inspect(bool tick);
    void _inspectStarting(const QStringList &lines, bool tick, std::optional<bool> alive);
    void _inspectUp(const QStringList &lines, std::optional<bool> alive);
    void _fail(const QString &message, VpnEngineFailure kind);
    void _tunnelEnded();
    void _report(VPNStage stage, const QString &message = {});
    QCoro::Task<void> _waitForPid(QString pidPath);

    [[nodiscard]] QString _logPath(const QString &name) const;
    [[nodiscard]] QString _pidPath(const QString &name) const;
    [[nodiscard]] std::optional<qint64> _runningPid(const QString &name) const;
    // openvpn has begun (its log has lines) but has not written its pid yet.
    [[nodiscard]] bool _startedWithoutPid(const QString &name) const;

    VpnPlatform _platform;
    std::optional<OpenVpnMacInstall> _install;
    VpnStageCallback _onStage;
    QString _activeName;
    VpnEngineFailure _lastFailure = VpnEngineFailure::none;

    // Every connect and disconnect takes a new generation; stale work checks it and stops.
    quint64 _generation = 0;
    bool _busy = false;

    Phase _phase = Phase::idle;
    QString _watchedName;
    int _elapsedMs = 0;
    qint64 _readLogSize = -1;
    // When openvpn began restarting a tunnel that was up (wall clock, so a sleep counts); 0 when not.
    qint64 _restartSinceMs = 0;
    QTimer _pollTimer;
    QTimer _inspectSoon;
    QFileSystemWatcher _watcher;

Q_SIGNALS:
    void _operationDone();
};
