#pragma once

#include "platform/vpn_platform.h"
#include "vpn/vpn_engine.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

// A program with its arguments, plus the name of the tool that asks for rights (for the log).
struct PrivilegedCommand {
    QString program;
    QStringList arguments;
    QString tool;
};

// The user's installed openvpn, the two working directories, and the privileged start and
// stop commands. Runs nothing itself.
struct OpenVpnMacInstall {
    QString openvpnPath;
    QString configDir;
    QString logDir;

    // The first candidate that exists, with directories under HOME; none without either.
    [[nodiscard]] static std::optional<OpenVpnMacInstall> find(const VpnPlatform &platform = VpnPlatform::forMacOs());

    // The AppleScript texts (what osascript runs).
    [[nodiscard]] static QString connectCommand(const QString &configPath, const QString &logPath,
                                                const QString &openvpnPath, const QString &pidPath);
    [[nodiscard]] static QString disconnectCommand(const QString &pidPath);

    // The shell commands inside them. `earlier` are openvpn processes of this client that must
    // end before the new one starts (they would write into the same log otherwise).
    // openvpn is started so that a failed attempt ends by itself: see openVpnOptions.
    [[nodiscard]] static QString connectShellCommand(const QString &configPath, const QString &logPath,
                                                     const QString &openvpnPath, const QString &pidPath,
                                                     const QList<qint64> &earlier = {},
                                                     const QStringList &extraOptions = {});
    [[nodiscard]] static QString disconnectShellCommand(const QString &pidPath);
    // Stops one openvpn process by its id and waits (up to 5 s) until it has ended.
    [[nodiscard]] static QString stopProcessShellCommand(qint64 pid);

    // "do shell script "..." with administrator privileges"
    [[nodiscard]] static QString administratorScript(const QString &shellCommand);
    // How the platform runs a shell command with administrator rights.
    [[nodiscard]] static PrivilegedCommand privileged(const VpnPlatform &platform, const QString &shellCommand);

    // What the start command adds to openvpn's command line after the configuration (so that
    // nothing in the configuration can override it).
    [[nodiscard]] static QStringList openVpnOptions();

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

    [[nodiscard]] const std::optional<OpenVpnMacInstall> &install() const { return _install; }
    [[nodiscard]] const QString &activeName() const { return _activeName; }
    [[nodiscard]] const VpnPlatform &platform() const { return _platform; }

private:
    enum class Phase { idle, starting, up };
    enum class Elevated { done, declined, notRun, failed };

    QCoro::Task<Elevated> _runElevated(QString shellCommand);
    QCoro::Task<bool> _lock();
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
    [[nodiscard]] QString _runDir() const;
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
