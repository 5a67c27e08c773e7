#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <memory>

// What differs between the desktop systems for notices, the browser and installing an update.
// One implementation per system (platform/linux, platform/macos), chosen at build time.
namespace DesktopPlatform {

// The member of the version manifest that describes this system's build: "linux" or "macos".
[[nodiscard]] QString releasePlatform();

// The system's notification facility. Both calls answer an error text, empty on success.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    // Checks that notices can be posted at all (e.g. a notification server answers).
    virtual QCoro::Task<QString> initialize() = 0;
    // Posts one notice that replaces this program's previous one.
    virtual QCoro::Task<QString> show(QString title, QString body) = 0;
};
[[nodiscard]] std::unique_ptr<NotificationCenter> makeNotificationCenter();
// The macOS user-notification framework's centre (defined in the macOS layer only).
[[nodiscard]] std::unique_ptr<NotificationCenter> makeUserNotificationCenter();

// Lets go of the pages of font files that this process has mapped and only reads. Text shaping
// reads a few bytes here and there of large font files (a CJK collection is tens of MiB) and
// each read maps the read-around of it: an idle window held ~9 MiB of them. What this saves is
// resident size only: the pages are clean, stay in the system's file cache and cost the machine
// the same; nothing private is freed. It keeps the process's resident figure to what it holds
// of its own. Answers how many mappings it released; 0 where the system manages fonts itself.
int releaseFontPages();
// Gives freed heap memory back to the system (it is private memory the machine must keep until
// then). Answers whether any was given back.
int releaseFreeHeap();

// Opens a web address in the user's browser; false when nothing was opened.
bool openUrl(const QUrl &url);
using UrlOpener = std::function<bool(const QUrl &)>;
// Tests see the address instead of a browser starting; an empty opener restores the system's.
void setUrlOpenerForTesting(UrlOpener opener);

// How to hand a downloaded, verified installer file to the system. The updater waits for the
// program however long it runs: a package manager stopped halfway leaves the system half-updated.
struct InstallerCommand {
    QString program;
    QStringList arguments;
    QList<int> installedCodes; // exit codes that mean the update is in place
    QList<int> cancelledCodes; // the user declined the administrator prompt
    QList<int> openedCodes;    // the system's installer was opened; whether it installed is unknown
    QString refusal;           // non-empty: this file cannot be installed here (why, for the log)
};
[[nodiscard]] InstallerCommand installerFor(const QString &savedFile);

// The macOS step: the system opens the package or disk image with its own installer, which asks
// for the administrator's password itself. `open -W` waits until that application quits and then
// answers 0 whatever happened (a disk image's opener quits once it has mounted the image, a
// package installer also when the user cancelled), so 0 only means "opened".
[[nodiscard]] inline InstallerCommand macosOpenInstaller(const QString &savedFile)
{
    InstallerCommand c;
    c.program = QStringLiteral("open");
    c.arguments = {QStringLiteral("-W"), savedFile};
    c.openedCodes = {0};
    return c;
}

#ifndef Q_OS_MACOS
// The Linux package step: apt-get on the saved .deb, behind pkexec unless already root.
[[nodiscard]] InstallerCommand linuxPackageInstaller(const QString &savedFile, bool alreadyRoot);
#endif

} // namespace DesktopPlatform
