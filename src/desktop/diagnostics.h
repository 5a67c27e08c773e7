#pragma once

#include <QString>
#include <QStringList>

// The text the drawer copies for a support request. Everything in it passes the secret mask.
struct DiagnosticsInput {
    QString version;
    QString stage;         // the VPN service's stage name, or empty
    QString server;        // the chosen server's name and id, or empty
    QStringList logLines;  // the app's newest log lines, oldest first
    QString openVpnLogDir; // where openvpn's logs of this app are; the newest one's tail is added
};

[[nodiscard]] QString diagnosticsReport(const DiagnosticsInput &input);

// The last `n` lines of the newest "tarvolix-*.log" in `dir`, or empty.
[[nodiscard]] QStringList newestOpenVpnLogTail(const QString &dir, int n = 80);
