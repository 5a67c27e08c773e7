#pragma once

#include <QString>
#include <QCoroTask>

#include <optional>

// What identifies this machine, per system (platform/macos: ioreg; platform/linux: the machine id).
namespace DevicePlatform {

// The raw hardware identifier, or none. Never fails.
QCoro::Task<std::optional<QString>> hardwareId();
// "Mac" / "Linux"
[[nodiscard]] QString displayName();
// "macos" / "linux"
[[nodiscard]] QString deviceType();

// Tests: where the hardware id is read from (macOS: the ioreg program; Linux: the machine-id
// file). An empty text restores the system's.
void setHardwareIdSourceForTesting(const QString &programOrPath);

} // namespace DevicePlatform
