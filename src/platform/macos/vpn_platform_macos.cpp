#include "platform/vpn_platform.h"

#include <QByteArray>

#include <libproc.h>
#include <sys/param.h>
#include <sys/proc_info.h>

#include <cerrno>
#include <signal.h>

VpnPlatform VpnPlatform::current()
{
    VpnPlatform platform = forMacOs();
    platform.guardsTraffic = true;
    return platform;
}

bool VpnPlatform::isOpenVpnRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    // openvpn runs as root: a signal probe answers EPERM for a process that exists.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    char name[2 * MAXCOMLEN + 1] = {};
    if (proc_name(int(pid), name, sizeof name) <= 0)
        return true; // exists, name not readable: trust the pid file
    return QByteArray(name).contains("openvpn");
}
