/*
 * Describes the running Linux system to the VPN engine and checks through /proc whether a pid is
 * still a live openvpn process.
 */
#include "platform/vpn_platform.h"

#include <QFile>

#include <unistd.h>

VpnPlatform VpnPlatform::current()
{
    // Stays empty when the file cannot be read, which leaves the install command empty too.
    QString osRelease;
    QFile file(QStringLiteral("/etc/os-release"));
    if (file.open(QIODevice::ReadOnly))
        osRelease = QString::fromUtf8(file.readAll());
    VpnPlatform platform = forLinux(osRelease, ::geteuid() == 0, qEnvironmentVariable("XDG_STATE_HOME"));
    platform.guardsTraffic = true;
    return platform;
}

bool VpnPlatform::isOpenVpnRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    // "PID (comm) STATE ...": an ended process that nobody reaped yet is a zombie ("Z").
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.read(4096);
    const qsizetype open = text.indexOf('(');
    // The name may itself contain parentheses, so the last one closes it. In "812 (openvpn) S",
    // open is 4, close is 12 and the state is at 14.
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 >= text.size())
        return false;
    const QByteArray comm = text.mid(open + 1, close - open - 1);
    const char state = text.at(close + 2);
    return comm.contains("openvpn") && state != 'Z' && state != 'X';
}
