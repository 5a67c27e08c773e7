#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

enum class OpenVpnStage { starting, connected, authFailed, failed, stopped, unknown };

[[nodiscard]] QString openVpnStageText(OpenVpnStage stage); // "OpenVpnStage.connected"

// What became of a tunnel that was up, judged from the log lines written after it came up.
enum class TunnelEnd { stillUp, stopped, restarting, authFailed, failed };

// Reads openvpn's log: the engine has no other view of the process.
class OpenVpnLog final {
public:
    OpenVpnLog() = delete;

    // The stage of the pattern table that the last matching line names; `starting` when none.
    [[nodiscard]] static OpenVpnStage classifyLine(const QString &line);
    [[nodiscard]] static OpenVpnStage readLines(const QStringList &lines);
    // Like readLines, but an exit that follows a rejection or a fatal error in the same run
    // keeps that cause: openvpn logs "AUTH_FAILED" and then, as it exits, a "SIGTERM" line.
    [[nodiscard]] static OpenVpnStage readAttempt(const QStringList &lines);
    // For a tunnel that came up: what the lines after the last "Initialization Sequence
    // Completed" say. openvpn restarts itself after a lost connection ("process restarting"):
    // `restarting` until it completes again.
    [[nodiscard]] static TunnelEnd readAfterConnected(const QStringList &lines);
    // Whether openvpn, since the tunnel was last up, ended because its try to reach the server
    // failed (it exits after one try): a time-out rather than a broken start.
    [[nodiscard]] static bool gaveUpConnecting(const QStringList &lines);

    // When the tunnel last came up: the local time stamp of the last "Initialization Sequence
    // Completed" line; none without one or without a readable stamp.
    [[nodiscard]] static std::optional<QDateTime> upSince(const QStringList &lines);

    // The connection name of a tunnel whose log shows it up, newest log first, or none.
    // `isRunning` (when given) must also confirm the name: a log that ends in "Initialization
    // Sequence Completed" outlives a process killed without a word.
    [[nodiscard]] static std::optional<QString>
    findConnectedTunnel(const std::optional<QString> &logDir,
                        const std::function<bool(const QString &name)> &isRunning = {});

    // All lines of a file as UTF-8; none when it cannot be read or decoded.
    [[nodiscard]] static std::optional<QStringList> _readLogLines(const QString &path, QString *error = nullptr);
    // Paths of the ".log" files directly in dir, newest first; none when it cannot be listed.
    [[nodiscard]] static std::optional<QStringList> _listLogsNewestFirst(const QString &dir);
    [[nodiscard]] static std::optional<QString> _configNameFromLogPath(const QString &path);
};
