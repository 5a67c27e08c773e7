#pragma once

#include "platform/vpn_platform.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// What the machine says about the pieces a tunnel needs, gathered when the report is made.
struct DiagnosticsFacts {
    QString session;   // X11 or Wayland, the desktop, Qt's platform plugin
    QString elevation; // how openvpn gets root: the method, polkit's daemon and agent
    QString openvpn;   // the openvpn found and its version line, or where it was looked for
    QString logFile;   // the app's log file
};

// Gathers the facts for `platform` (reads /proc, asks the system bus, runs `openvpn --version`).
[[nodiscard]] DiagnosticsFacts
collectDiagnosticsFacts(const VpnPlatform &platform,
                        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// The text the drawer copies for a support request. Everything in it passes the secret mask.
struct DiagnosticsInput {
    QString version;
    QString stage;         // the VPN service's stage name, or empty
    QString server;        // the chosen server's name and id, or empty
    QStringList logLines;  // the app's newest log lines, oldest first (earlier runs' too)
    QString openVpnLogDir; // where openvpn's logs of this app are; the newest one's tail is added
    std::optional<DiagnosticsFacts> facts = std::nullopt; // gathered for this machine when none
};

[[nodiscard]] QString diagnosticsReport(const DiagnosticsInput &input);

// The last `n` lines of the newest "tarvolix-*.log" in `dir`, or empty.
[[nodiscard]] QStringList newestOpenVpnLogTail(const QString &dir, int n = 80);

// The newest line of the engine's that carries an error (" — "), or empty: why openvpn did not
// start is said there (the prompt's exit code, openvpn's complaint).
[[nodiscard]] QString lastEngineError(const QStringList &logLines);

// Names of this user's running polkit authentication agents, read from /proc.
[[nodiscard]] QStringList runningPolkitAgents(const QString &procDir = QStringLiteral("/proc"));
