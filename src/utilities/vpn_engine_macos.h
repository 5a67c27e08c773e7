#pragma once

#include "platform/vpn_platform.h"
#include "utilities/vpn_engine.h"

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
    [[nodiscard]] static QString connectShellCommand(const QString &configPath, const QString &logPath,
                                                     const QString &openvpnPath, const QString &pidPath,
                                                     const QList<qint64> &earlier = {});
    [[nodiscard]] static QString disconnectShellCommand(const QString &pidPath);
    // Stops one openvpn process by its id and waits (up to 5 s) until it has ended.
    [[nodiscard]] static QString stopProcessShellCommand(qint64 pid);

    // "do shell script "..." with administrator privileges"
    [[nodiscard]] static QString administratorScript(const QString &shellCommand);
    // How the platform runs a shell command with administrator rights.
    [[nodiscard]] static PrivilegedCommand privileged(const VpnPlatform &platform, const QString &shellCommand);

    [[nodiscard]] static QString _q(const QString &text);
    [[nodiscard]] static QString _appleScript(const QString &text);
};

// The engine's failure texts, exactly as the user sees them (text 1 comes from the platform).
namespace MacOsVpnEngineText {
inline const QString missingCredentials = QStringLiteral("这个节点的配置缺少账号凭据，无法连接。");
inline const QString cannotCreateDirectories = QStringLiteral("无法创建配置目录。");
inline const QString cannotWriteConfig = QStringLiteral("无法写入配置文件。");
inline const QString noAdministratorRights = QStringLiteral("未获得管理员权限，无法建立连接。");
inline const QString cannotReadLog = QStringLiteral("读不到 OpenVPN 的日志，无法确认连接状态。");
inline const QString credentialsRejected = QStringLiteral("服务器拒绝了这张证书。请重新连接一次以领取新的证书。");
inline const QString startFailed = QStringLiteral("OpenVPN 启动失败，请查看日志。");
inline const QString timedOut = QStringLiteral("连接超时。请检查网络后重试。");
inline const QString noLog = QStringLiteral("OpenVPN 没有写出日志，无法确认连接状态。");
} // namespace MacOsVpnEngineText

// Runs the user's openvpn as a root daemon behind the system's administrator prompt and
// learns the tunnel's state from openvpn's log: followed by a file watcher, with a 700 ms poll
// as the fallback (and the clock of the 40-second limit). After `connected` it keeps following
// the log and the process, so a tunnel that ends is reported.
class MacOsVpnEngine final : public QObject, public VpnEngine {
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 700;
    static constexpr int startLimitMs = 40000;
    static constexpr int logLinesRead = 200;

    explicit MacOsVpnEngine(VpnPlatform platform = VpnPlatform::current(), QObject *parent = nullptr);
    ~MacOsVpnEngine() override;

    QCoro::Task<void> initialize(VpnStageCallback onStage) override;
    QCoro::Task<void> connect(std::shared_ptr<const VpnProfile> profile) override;
    QCoro::Task<void> disconnect() override;
    [[nodiscard]] bool reportsTraffic() const override { return false; }
    [[nodiscard]] VpnEngineFailure lastFailure() const override { return _lastFailure; }

    [[nodiscard]] const std::optional<OpenVpnMacInstall> &install() const { return _install; }
    [[nodiscard]] const QString &activeName() const { return _activeName; }
    [[nodiscard]] const VpnPlatform &platform() const { return _platform; }

private:
    enum class Phase { idle, starting, up };

    QCoro::Task<bool> _runElevated(QString shellCommand);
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
    QCoro::Task<void> _reap(qint64 pid, quint64 generation, bool waitForExit);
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
    QTimer _pollTimer;
    QTimer _inspectSoon;
    QFileSystemWatcher _watcher;

signals:
    void _operationDone();
};
