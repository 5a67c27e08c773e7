#pragma once

#include <QByteArray>
#include <QString>
#include <QCoroTask>

#include <chrono>
#include <optional>

// Queries of the machine's hardware identifier. Compiled on every system so the parsers are
// tested everywhere; the platform layer (platform/device_platform.h) picks the one that applies.
namespace PlatformIo {

// The IOPlatformUUID value in the output of `ioreg -rd1 -c IOPlatformExpertDevice`, trimmed;
// none when absent or blank.
[[nodiscard]] std::optional<QString> parseIoregPlatformUuid(const QString &output);

// Runs `program -rd1 -c IOPlatformExpertDevice` and parses its output. None on a non-zero exit,
// output that is not UTF-8 text, a missing program or a run longer than `limit`. Never fails.
QCoro::Task<std::optional<QString>> ioMacHardwareUuid(QString program = QStringLiteral("ioreg"),
                                                      std::chrono::milliseconds limit = std::chrono::seconds(10));

// The systemd/D-Bus machine id (32 hex digits) from `path`, trimmed; none when missing or blank.
[[nodiscard]] std::optional<QString> readMachineId(const QString &path = QStringLiteral("/etc/machine-id"));

} // namespace PlatformIo
