#pragma once

#include <QString>
#include <QStringList>

// What differs between macOS and Linux for the OpenVPN engine: where openvpn may be installed,
// where the connection files live, how root's script gets administrator rights, and the
// text that tells the user how to install openvpn. The engine itself is written once.
enum class ElevationStyle {
    appleScript, // /usr/bin/osascript "do shell script ... with administrator privileges"
    pkexec,      // polkit's prompt: /usr/bin/pkexec HELPER ... (or /bin/sh -c SCRIPT ... from a build tree)
    rootShell,   // already root: /bin/sh -c SCRIPT ...
};

struct VpnPlatform {
    QStringList openvpnCandidates;
    // The user's support directory below HOME, or an absolute one that replaces it (XDG_STATE_HOME).
    QString supportDirBelowHome;
    QString supportDirAbsolute;
    ElevationStyle elevation = ElevationStyle::rootShell;
    // Where earlier versions kept the connection files below HOME (credentials in clear among
    // them); removed at start. Empty: nothing moved.
    QString legacySupportDirBelowHome;
    // The program that asks for administrator rights, by absolute path (never looked up on PATH).
    QString elevatorProgram;
    // The installed root helper that polkit names as its own action; used when it is there and
    // root's. Empty: the script is handed to `/bin/sh -c` behind the prompt.
    QString helperPath;
    // Where root keeps one directory per user id for the files it runs openvpn on.
    QString runBase = QStringLiteral("/var/run/tarvolix-vpn");
    // The command that installs openvpn, for the user's message; empty when it is not known.
    QString installCommand;
    // Test hook: privileged commands run through this prefix, e.g. {"ip", "netns", "exec", NAME},
    // so that a test's tunnel lives in a namespace the test made.
    QStringList commandPrefix;
    // The start and stop commands also set and remove the firewall and the tunnel's DNS. On for
    // the platform the program runs on (current()); tests that run commands for real outside a
    // namespace of their own leave it off.
    bool guardsTraffic = false;
    // Follow the log with a file watcher as well as the 700 ms poll (the poll alone when false).
    bool watchLogFile = true;

    [[nodiscard]] QString supportDir(const QString &home) const
    {
        return supportDirAbsolute.isEmpty() ? home + supportDirBelowHome : supportDirAbsolute;
    }

    // Whether a privileged command shows the user an administrator prompt (not when already root).
    [[nodiscard]] bool showsPrompt() const { return elevation != ElevationStyle::rootShell; }

    // Whether a privileged command that failed was the user's "no" rather than a failure of
    // the command: osascript reports a cancelled prompt as error -128; pkexec exits 126 when the
    // dialog was dismissed.
    [[nodiscard]] bool isDeclined(int exitCode, const QString &errorOutput) const
    {
        switch (elevation) {
        case ElevationStyle::appleScript:
            return exitCode != 0 && errorOutput.contains(QLatin1String("(-128)"));
        case ElevationStyle::pkexec:
            return exitCode == 126;
        case ElevationStyle::rootShell:
            break;
        }
        return false;
    }
    // pkexec's 127: no authority, no authentication agent, or the user is not authorised. Asking
    // again cannot help, unlike a dismissed dialog.
    [[nodiscard]] bool isUnauthorised(int exitCode) const
    {
        return elevation == ElevationStyle::pkexec && exitCode == 127;
    }

    // The platform this program runs on.
    [[nodiscard]] static VpnPlatform current();
    // Whether pid names a running (not ended) openvpn process.
    [[nodiscard]] static bool isOpenVpnRunning(qint64 pid);

    [[nodiscard]] static VpnPlatform forMacOs()
    {
        VpnPlatform p;
        p.openvpnCandidates = {QStringLiteral("/opt/homebrew/sbin/openvpn"), QStringLiteral("/usr/local/sbin/openvpn"),
                               QStringLiteral("/opt/homebrew/bin/openvpn"), QStringLiteral("/usr/local/bin/openvpn")};
        p.supportDirBelowHome = QStringLiteral("/Library/Application Support/tarvolix-vpn");
        p.elevation = ElevationStyle::appleScript;
        p.elevatorProgram = QStringLiteral("/usr/bin/osascript");
        p.installCommand = QStringLiteral("brew install openvpn");
        return p;
    }

    // osRelease: the text of /etc/os-release; xdgStateHome: $XDG_STATE_HOME (used when absolute).
    // openvpn only where a package puts it: root runs the one found.
    [[nodiscard]] static VpnPlatform forLinux(const QString &osRelease, bool runsAsRoot, const QString &xdgStateHome)
    {
        VpnPlatform p;
        p.openvpnCandidates = {QStringLiteral("/usr/sbin/openvpn"), QStringLiteral("/usr/bin/openvpn"),
                               QStringLiteral("/usr/local/sbin/openvpn")};
        p.supportDirBelowHome = QStringLiteral("/.local/state/tarvolix-vpn");
        p.legacySupportDirBelowHome = QStringLiteral("/.local/share/tarvolix-vpn");
        if (xdgStateHome.startsWith(QLatin1Char('/')))
            p.supportDirAbsolute = xdgStateHome + QStringLiteral("/tarvolix-vpn");
        p.elevation = runsAsRoot ? ElevationStyle::rootShell : ElevationStyle::pkexec;
        p.elevatorProgram = QStringLiteral("/usr/bin/pkexec");
        p.helperPath = QStringLiteral("/usr/libexec/tarvolix-vpn/privileged");
        p.installCommand = linuxInstallCommand(osRelease);
        return p;
    }

    // The install command of the distribution's package manager; empty for an unknown one.
    [[nodiscard]] static QString linuxInstallCommand(const QString &osRelease)
    {
        QStringList family;
        for (const QString &line : osRelease.split(QLatin1Char('\n'))) {
            const QString entry = line.trimmed();
            for (const QLatin1String key : {QLatin1String("ID="), QLatin1String("ID_LIKE=")}) {
                if (entry.startsWith(key)) {
                    QString value = entry.mid(key.size());
                    value.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
                    family += value.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
                }
            }
        }
        const auto any = [&family](std::initializer_list<const char *> ids) {
            for (const char *id : ids) {
                if (family.contains(QLatin1String(id)))
                    return true;
            }
            return false;
        };
        if (any({"debian", "ubuntu"}))
            return QStringLiteral("sudo apt install openvpn");
        if (any({"fedora", "rhel", "centos"}))
            return QStringLiteral("sudo dnf install openvpn");
        if (any({"arch"}))
            return QStringLiteral("sudo pacman -S openvpn");
        if (any({"suse", "opensuse"}))
            return QStringLiteral("sudo zypper install openvpn");
        return {};
    }
};
