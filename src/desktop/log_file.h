#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The app's own log: every debug line also goes, masked, to a file in the app's state folder
// ("tarvolix-vpn.log", rotated to ".1" and ".2" at about 1 MB each), and the last lines are
// kept in memory for the diagnostics report. Lines still reach the previous handler (stderr).
namespace logfile {

struct Options {
    QString directory;
    qint64 maxBytes = 1024 * 1024;
    int files = 3; // the current file and its rotated copies
    int keptLines = 200;
};

// Installs the message handler. Safe to call again (tests): the newest options win.
void install(const Options &options);
void uninstall();

[[nodiscard]] QString directory();
[[nodiscard]] QString currentPath();
// The newest lines, oldest first, at most `n`.
[[nodiscard]] QStringList recentLines(int n = 200);

// The newest lines of the log files on disk (the rotated ones too, so earlier runs' lines), oldest
// first, at most `n`.
[[nodiscard]] QStringList fileTail(int n = 200);

// A line's time stamp: ISO 8601 with milliseconds and the zone's offset.
[[nodiscard]] QString timestamp(const QDateTime &when);

// The client's state folder, $XDG_STATE_HOME/tarvolix-vpn (~/.local/state/tarvolix-vpn), shared
// with the tunnel's files; on macOS ~/Library/Logs/tarvolix-vpn.
[[nodiscard]] QString stateDirectory();
// Where the log goes by default: the state folder + "/logs" (on macOS the folder itself).
[[nodiscard]] QString defaultDirectory();

} // namespace logfile
