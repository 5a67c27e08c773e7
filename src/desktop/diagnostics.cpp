/*
 * Builds a plain-text report from the caller's input and from facts probed on the machine.
 * diagnosticsReport drives it: it uses the facts it is given or collects them, adds the last
 * engine error and the tail of the newest openvpn log, and masks the joined text at the end. A
 * probe that finds something missing says so in words instead of failing, so the report still
 * comes out on a broken setup. It all runs synchronously, so D-Bus calls and the openvpn run hold
 * up the caller.
 */
#include "desktop/diagnostics.h"

#include "desktop/log_file.h"
#include "desktop/secret_mask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QString sessionDescription(const QProcessEnvironment &env)
{
    QString type = env.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    // A desktop started from a text console can keep the type "tty", so the display variables
    // decide then. Wayland is asked first because its sessions often set DISPLAY too, for
    // XWayland. "tty" with neither variable stays "tty".
    if (type.isEmpty() || type == QLatin1String("tty")) {
        if (env.contains(QStringLiteral("WAYLAND_DISPLAY")))
            type = QStringLiteral("wayland");
        else if (env.contains(QStringLiteral("DISPLAY")))
            type = QStringLiteral("x11");
    }
    QString out = type.isEmpty() ? QStringLiteral("no graphical session") : type;
    if (const QString desktop = env.value(QStringLiteral("XDG_CURRENT_DESKTOP")); !desktop.isEmpty())
        out += QStringLiteral(", desktop ") + desktop;
    // Qt's platform can differ from the session's type, for example xcb in a Wayland session.
    if (const QString qpa = QGuiApplication::platformName(); !qpa.isEmpty())
        out += QStringLiteral(", Qt platform ") + qpa;
    return out;
}

QString polkitDaemon()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return QStringLiteral("no system bus");
    const QString name = QStringLiteral("org.freedesktop.PolicyKit1");
    if (bus.interface()->isServiceRegistered(name))
        return QStringLiteral("running");
    // A service that is not running may still be started by the bus at the first call to it, so
    // that is told apart from absent. A failed query ends as "absent".
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    if (activatable.isValid() && activatable.value().contains(name))
        return QStringLiteral("starts on demand");
    return QStringLiteral("absent");
}

QString elevationDescription(const VpnPlatform &platform)
{
    switch (platform.elevation) {
    case ElevationStyle::appleScript:
        return QStringLiteral("osascript (administrator privileges)");
    case ElevationStyle::rootShell:
        return QStringLiteral("none needed, running as root");
    // Only pkexec depends on a polkit daemon and an agent, so it alone goes on to the checks
    // below.
    case ElevationStyle::pkexec:
        break;
    }
    const QString pkexec = QStringLiteral("/usr/bin/pkexec");
    const QStringList agents = runningPolkitAgents();
    return QStringLiteral("pkexec (%1); polkit daemon: %2; agent: %3")
        .arg(QFileInfo(pkexec).isExecutable() ? pkexec + QStringLiteral(" present")
                                              : pkexec + QStringLiteral(" missing"),
             polkitDaemon(), agents.isEmpty() ? QStringLiteral("none found") : agents.join(QStringLiteral(", ")));
}

QString openvpnDescription(const VpnPlatform &platform)
{
    // The first executable candidate is the one reported, even when its version cannot be read;
    // later ones are not tried.
    for (const QString &candidate : platform.openvpnCandidates) {
        if (!QFileInfo(candidate).isExecutable())
            continue;
        QProcess process;
        // With stderr merged in, a complaint such as a missing shared library can show up in place
        // of the version line.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(candidate, {QStringLiteral("--version")}, QIODevice::ReadOnly);
        QString version = QStringLiteral("its version could not be read");
        // A binary that hangs costs about 7 s at most: 3 s to start, 3 s to finish and 1 s after
        // the kill. The exit code is not looked at.
        if (process.waitForStarted(3000) && process.waitForFinished(3000)) {
            const QString first = QString::fromUtf8(process.readAll()).section(QLatin1Char('\n'), 0, 0).trimmed();
            if (!first.isEmpty())
                version = first;
        } else {
            process.kill();
            // Waits for the killed process, since destroying a QProcess that still runs prints a
            // warning and blocks.
            process.waitForFinished(1000);
        }
        return candidate + QStringLiteral(" — ") + version;
    }
    return QStringLiteral("not found in ") + platform.openvpnCandidates.join(QStringLiteral(", "));
}

} // namespace

QStringList runningPolkitAgents(const QString &procDir)
{
    QStringList found;
#ifdef Q_OS_UNIX
    const uint uid = ::getuid();
    const QStringList pids = QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        // Only the numeric folders in /proc are processes, and only those this user owns are of
        // interest.
        if (!numeric || QFileInfo(procDir + QLatin1Char('/') + pid).ownerId() != uid)
            continue;
        QFile cmdline(procDir + QLatin1Char('/') + pid + QStringLiteral("/cmdline"));
        // The process may have ended since the folder was listed; it is skipped then.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // Arguments in cmdline are separated by NUL bytes, so the first piece is the program:
        // "/usr/bin/lxpolkit", NUL, "--x" gives "lxpolkit". An empty cmdline gives an empty name,
        // which matches nothing below.
        const QString program = QFileInfo(QString::fromLocal8Bit(cmdline.read(4096).split('\0').value(0))).fileName();
        // Polkit's own polkit-agent-helper-1 has both "polkit" and "agent" in its name without
        // being an agent, hence the "helper" exclusion.
        const QString lower = program.toLower();
        // The agents of the desktops, and GNOME Shell, which carries its own.
        const bool agent = (lower.contains(QLatin1String("polkit")) && lower.contains(QLatin1String("agent"))
                            && !lower.contains(QLatin1String("helper")))
            || lower == QLatin1String("lxpolkit") || lower == QLatin1String("xfce-polkit")
            || lower == QLatin1String("gnome-shell");
        if (agent && !found.contains(program))
            found << program;
    }
#else
    Q_UNUSED(procDir)
#endif
    return found;
}

DiagnosticsFacts collectDiagnosticsFacts(const VpnPlatform &platform, const QProcessEnvironment &env)
{
    return {sessionDescription(env), elevationDescription(platform), openvpnDescription(platform),
            logfile::currentPath()};
}

QString lastEngineError(const QStringList &logLines)
{
    // Walks from the end, so the first match is the newest. Both marks are needed, as the engine's
    // lines without " — " carry no error.
    for (auto it = logLines.crbegin(); it != logLines.crend(); ++it)
        if (it->contains(QLatin1String("MacOsVpnEngine: ")) && it->contains(QStringLiteral(" — ")))
            return *it;
    return {};
}

QStringList newestOpenVpnLogTail(const QString &dir, int n)
{
    // QDir::Time sorts the newest first, which is why first() is the log wanted.
    const QFileInfoList logs = QDir(dir).entryInfoList({QStringLiteral("tarvolix-*.log")}, QDir::Files, QDir::Time);
    if (logs.isEmpty())
        return {};
    QFile f(logs.first().absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // openvpn's log can grow long; its tail is what tells why a tunnel failed.
    constexpr qint64 kTailBytes = 64 * 1024;
    // For a 200 KiB log, reading starts at 136 KiB.
    if (f.size() > kTailBytes)
        f.seek(f.size() - kTailBytes);
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Dropping the first line also removes a UTF-8 character the seek may have split.
    if (f.size() > kTailBytes && !lines.isEmpty())
        lines.removeFirst(); // cut in the middle
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // With n = 80, 100 lines start at index 20, and 30 lines are returned whole.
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
    const DiagnosticsFacts facts = input.facts ? *input.facts : collectDiagnosticsFacts(VpnPlatform::current());
    out << QStringLiteral("Session: ") + facts.session;
    out << QStringLiteral("Elevation: ") + facts.elevation;
    out << QStringLiteral("OpenVPN: ") + facts.openvpn;
    out << QStringLiteral("Log file: ") + (facts.logFile.isEmpty() ? QStringLiteral("none") : facts.logFile);
    const QString engineError = lastEngineError(input.logLines);
    out << QStringLiteral("Last engine error: ") + (engineError.isEmpty() ? QStringLiteral("none") : engineError);
    out << QString() << QStringLiteral("--- app log (last %1 lines) ---").arg(input.logLines.size());
    out << input.logLines;
    const QStringList tail = newestOpenVpnLogTail(input.openVpnLogDir);
    out << QString() << QStringLiteral("--- openvpn log (last %1 lines) ---").arg(tail.size());
    out << tail;
    // Masks the whole text at once, because some rules span lines: a PEM block is matched from its
    // BEGIN to its END line, or to the end of the text when no END follows.
    return secretmask::masked(out.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}
