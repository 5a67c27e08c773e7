#pragma once

#include "platform/vpn_platform.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// A program with its arguments, plus the name of the tool that asks for rights (for the log).
struct PrivilegedCommand {
    QString program;
    QStringList arguments;
    QString tool;
};

// How root's script ended (its exit code): see packaging/linux/privileged/tarvolix-vpn-privileged.
enum class RootExit {
    done = 0,
    badArguments = 2,
    unsafeRunDirectory = 3,
    changedFile = 4,
    openvpnNotAllowed = 5,
    openvpnFailed = 6,
    installerFailed = 7,
    firewallFailed = 8,
};

// Everything the client does as root goes through one script (tarvolix-vpn-privileged) with
// arguments of its own, never free shell text: installed as polkit's helper on Linux, handed to
// `/bin/sh -c` behind the administrator prompt elsewhere. This builds the ways to run it.
namespace RootScript {

inline constexpr const char *name = "tarvolix-vpn-privileged";

// The script's text, as installed for polkit.
[[nodiscard]] QString text();

// "/bin/sh -c '<script>' tarvolix-vpn-privileged 'ARG'...": one shell command, each word quoted.
[[nodiscard]] QString shellCommand(const QStringList &arguments);
// "do shell script "..." with administrator privileges"
[[nodiscard]] QString administratorScript(const QString &shellCommand);
// How the platform runs the script with these arguments with administrator rights.
[[nodiscard]] PrivilegedCommand privileged(const VpnPlatform &platform, const QStringList &arguments);
// The environment to run it in: a test's own run base when it has one.
[[nodiscard]] QProcessEnvironment environment(const VpnPlatform &platform);
// The script's own exit code from a failed run (osascript wraps it as "(N)").
[[nodiscard]] std::optional<int> exitCode(const VpnPlatform &platform, int exitCode, const QString &errorOutput);

// The words of an update install: root copies the package into its own directory and installs
// that copy only when it matches `sha256`.
[[nodiscard]] QStringList installArguments(qint64 uid, const QString &package, const QByteArray &sha256);

// Whether a path's owner is not root, or users other than root may write to it.
[[nodiscard]] bool changeableWithoutRoot(const QString &path);
// Lower-case hex SHA-256, as the script compares it.
[[nodiscard]] QByteArray sha256Hex(const QByteArray &bytes);

// A text as one POSIX shell word in single quotes.
[[nodiscard]] QString shellWord(const QString &text);
// A text escaped for the inside of an AppleScript string literal.
[[nodiscard]] QString appleScriptText(const QString &text);

} // namespace RootScript
