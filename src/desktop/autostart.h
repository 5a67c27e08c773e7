#pragma once

#include <QString>

// Start at login: an XDG autostart entry on Linux, a LaunchAgent on macOS. The entry starts the
// app with `autostartArgument`, which starts it to the tray without showing its window.
namespace autostart {

inline constexpr const char *autostartArgument = "--autostart";

[[nodiscard]] QString entryPath();
[[nodiscard]] bool isEnabled();
// Writes or removes the entry for `program` (an absolute path). False, with `error`, on failure.
bool setEnabled(bool enabled, const QString &program, QString *error = nullptr);

// The entries' texts, pure; exposed for tests.
[[nodiscard]] QString desktopEntryText(const QString &program);
[[nodiscard]] QString launchAgentText(const QString &program);

} // namespace autostart
