/*
 * Builds the plain text of a support report: version and system facts, the stage and server, then
 * the app's log lines and the tail of the newest openvpn log. Missing parts do not stop it: an
 * empty stage shows as none and an unreadable openvpn log as 0 lines.
 */
#include "desktop/diagnostics.h"

#include "desktop/secret_mask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

QStringList newestOpenVpnLogTail(const QString &dir, int n)
{
    const QFileInfoList logs = QDir(dir).entryInfoList({QStringLiteral("tarvolix-*.log")}, QDir::Files, QDir::Time);
    if (logs.isEmpty())
        return {};
    QFile f(logs.first().absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // openvpn's log can grow long; its tail is what tells why a tunnel failed.
    constexpr qint64 kTailBytes = 64 * 1024;
    if (f.size() > kTailBytes)
        f.seek(f.size() - kTailBytes);
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (f.size() > kTailBytes && !lines.isEmpty())
        lines.removeFirst(); // cut in the middle
    // The file's closing newline leaves an empty last element after split(), which would use up
    // one of the n lines.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // With 200 lines and n = 80 this starts at index 120; with fewer than n it starts at 0.
    return lines.mid(qMax(0, lines.size() - n));
}

QString diagnosticsReport(const DiagnosticsInput &input)
{
    QStringList out;
    out << QStringLiteral("TarvolixVPN diagnostics");
    out << QStringLiteral("Version: ") + input.version;
    out << QStringLiteral("System: %1 (%2 %3, %4), Qt %5")
               .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                    QSysInfo::currentCpuArchitecture(), QString::fromLatin1(qVersion()));
    out << QStringLiteral("Locale: ") + QLocale::system().name();
    out << QStringLiteral("Stage: ") + (input.stage.isEmpty() ? QStringLiteral("none") : input.stage);
    out << QStringLiteral("Server: ") + (input.server.isEmpty() ? QStringLiteral("none") : input.server);
    out << QString() << QStringLiteral("--- app log (last %1 lines) ---").arg(input.logLines.size());
    out << input.logLines;
    const QStringList tail = newestOpenVpnLogTail(input.openVpnLogDir);
    out << QString() << QStringLiteral("--- openvpn log (last %1 lines) ---").arg(tail.size());
    out << tail;
    // The openvpn tail is read raw, so this is where it gets masked.
    return secretmask::masked(out.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}
