#include "vpn/vpn_engine_macos.h"

#include <QFileInfo>

namespace {

const QString kQuote = QStringLiteral("\"");

// "<is P an openvpn process>" exactly as the start command's guard tests it.
QString isOpenVpnTest()
{
    return QStringLiteral("ps -p \"$p\" -o comm= 2>/dev/null | grep -q openvpn");
}

// Waits up to 5 s for $p to end; an ended process that nobody reaped yet counts as ended.
QString waitForExit()
{
    return QStringLiteral("i=0; while [ \"$i\" -lt 50 ] && ps -p \"$p\" -o stat= 2>/dev/null | grep -qv Z; "
                          "do sleep 0.1; i=$((i+1)); done");
}

} // namespace

std::optional<OpenVpnMacInstall> OpenVpnMacInstall::find(const VpnPlatform &platform)
{
    QString found;
    for (const QString &candidate : platform.openvpnCandidates) {
        if (QFileInfo(candidate).isFile()) {
            found = candidate;
            break;
        }
    }
    if (found.isEmpty())
        return std::nullopt;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return std::nullopt;
    const QString support = platform.supportDir(home);
    return OpenVpnMacInstall{found, support + QStringLiteral("/config"), support + QStringLiteral("/log")};
}

QString OpenVpnMacInstall::_q(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString OpenVpnMacInstall::_appleScript(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return escaped;
}

QString OpenVpnMacInstall::administratorScript(const QString &shellCommand)
{
    return QStringLiteral("do shell script ") + kQuote + _appleScript(shellCommand) + kQuote
        + QStringLiteral(" with administrator privileges");
}

QString OpenVpnMacInstall::stopProcessShellCommand(qint64 pid)
{
    return QStringLiteral("p=%1; if %2; then kill \"$p\" 2>/dev/null; %3; fi")
        .arg(QString::number(pid), isOpenVpnTest(), waitForExit());
}

QString OpenVpnMacInstall::connectShellCommand(const QString &configPath, const QString &logPath,
                                               const QString &openvpnPath, const QString &pidPath,
                                               const QList<qint64> &earlier, const QStringList &extraOptions)
{
    const QString p = _q(pidPath);
    QStringList parts;
    for (const qint64 pid : earlier)
        parts << stopProcessShellCommand(pid);
    parts << QStringLiteral("if [ -s ") + p + QStringLiteral(" ]; then p=$(cat ") + p + QStringLiteral("); if [ -n ")
            + kQuote + QStringLiteral("$p") + kQuote + QStringLiteral(" ] && ps -p ") + kQuote + QStringLiteral("$p")
            + kQuote + QStringLiteral(" -o comm= 2>/dev/null | grep -q openvpn; then kill ") + kQuote
            + QStringLiteral("$p") + kQuote + QStringLiteral(" 2>/dev/null; sleep 1; fi; fi");
    QString extra;
    for (const QString &option : extraOptions)
        extra += QLatin1Char(' ') + _q(option);
    parts << _q(openvpnPath) + QStringLiteral(" --config ") + _q(configPath) + QLatin1Char(' ')
            + openVpnOptions().join(QLatin1Char(' ')) + extra + QStringLiteral(" --log ") + _q(logPath)
            + QStringLiteral(" --writepid ") + p + QStringLiteral(" --daemon");
    return parts.join(QStringLiteral("; "));
}

QStringList OpenVpnMacInstall::openVpnOptions()
{
    return {
        // No program of the profile's choosing runs as root.
        QStringLiteral("--script-security"),
        QStringLiteral("1"),
        // Rejected credentials end openvpn: the service fetches a fresh profile.
        QStringLiteral("--auth-retry"),
        QStringLiteral("none"),
        // One try per start and per restart of a tunnel that was up, after which openvpn exits
        // ("connect-retry-max ... unsuccessful, exiting"): a failed attempt leaves nothing running
        // and needs no separate stop (another administrator prompt). A tunnel that was up still
        // restarts by itself after a ping-restart: the counter starts again once it was up.
        QStringLiteral("--connect-retry-max"),
        QStringLiteral("1"),
        // A server that never answers: openvpn gives up just before the engine's 40-second
        // limit, so the attempt that times out has already ended.
        QStringLiteral("--server-poll-timeout"),
        QStringLiteral("38"),
    };
}

QString OpenVpnMacInstall::disconnectShellCommand(const QString &pidPath)
{
    const QString p = _q(pidPath);
    return QStringLiteral("if [ -s %1 ]; then p=$(cat %1); if [ -n \"$p\" ] && %2; then kill \"$p\" 2>/dev/null; %3; "
                          "fi; fi; exit 0")
        .arg(p, isOpenVpnTest(), waitForExit());
}

QString OpenVpnMacInstall::connectCommand(const QString &configPath, const QString &logPath, const QString &openvpnPath,
                                          const QString &pidPath)
{
    return administratorScript(connectShellCommand(configPath, logPath, openvpnPath, pidPath));
}

QString OpenVpnMacInstall::disconnectCommand(const QString &pidPath)
{
    return administratorScript(disconnectShellCommand(pidPath));
}

PrivilegedCommand OpenVpnMacInstall::privileged(const VpnPlatform &platform, const QString &shellCommand)
{
    PrivilegedCommand command;
    switch (platform.elevation) {
    case ElevationStyle::appleScript:
        command = {QStringLiteral("osascript"),
                   {QStringLiteral("-e"), administratorScript(shellCommand)},
                   QStringLiteral("osascript")};
        break;
    case ElevationStyle::pkexec:
        command = {QStringLiteral("pkexec"),
                   {QStringLiteral("/bin/sh"), QStringLiteral("-c"), shellCommand},
                   QStringLiteral("pkexec")};
        break;
    case ElevationStyle::rootShell:
        command = {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shellCommand}, QStringLiteral("sh")};
        break;
    }
    if (!platform.commandPrefix.isEmpty()) {
        command.arguments = platform.commandPrefix.mid(1) + QStringList{command.program} + command.arguments;
        command.program = platform.commandPrefix.first();
    }
    return command;
}
