#include "platform/device_platform.h"

#include "platform/platform_io.h"

namespace {
QString &machineIdPath()
{
    static QString path;
    return path;
}
} // namespace

namespace DevicePlatform {

QCoro::Task<std::optional<QString>> hardwareId()
{
    // The id systemd (or D-Bus) gives the installation; it stays while the system is installed.
    const QString path = machineIdPath();
    if (!path.isEmpty())
        co_return PlatformIo::readMachineId(path);
    if (auto id = PlatformIo::readMachineId(QStringLiteral("/etc/machine-id")))
        co_return id;
    co_return PlatformIo::readMachineId(QStringLiteral("/var/lib/dbus/machine-id"));
}

QString displayName()
{
    return QStringLiteral("Linux");
}

QString deviceType()
{
    return QStringLiteral("linux");
}

void setHardwareIdSourceForTesting(const QString &programOrPath)
{
    machineIdPath() = programOrPath;
}

} // namespace DevicePlatform
