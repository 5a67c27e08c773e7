/*
 * Supplies the macOS device details: the hardware id comes from running ioreg through PlatformIo,
 * the name and type are fixed. A program set for tests replaces ioreg until an empty string is
 * set.
 */
#include "platform/device_platform.h"

#include "platform/platform_io.h"

namespace {
QString &ioregProgram()
{
    static QString program;
    return program;
}
} // namespace

namespace DevicePlatform {

QCoro::Task<std::optional<QString>> hardwareId()
{
    const QString program = ioregProgram().isEmpty() ? QStringLiteral("ioreg") : ioregProgram();
    co_return co_await PlatformIo::ioMacHardwareUuid(program);
}

QString displayName()
{
    return QStringLiteral("Mac");
}

QString deviceType()
{
    return QStringLiteral("macos");
}

void setHardwareIdSourceForTesting(const QString &programOrPath)
{
    ioregProgram() = programOrPath;
}

} // namespace DevicePlatform
