#pragma once

#include "platform/vpn_platform.h"
#include "services/published_release.h"

#include <QString>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace DesktopPlatform {
struct InstallerCommand;
}

// installerOpened: the system's installer was handed the file and closed again without a
// result we can read (macOS opens a disk image or package and answers 0 whatever the user did).
enum class UpdateOutcome {
    upToDate,
    available,
    installed,
    manifestUnavailable,
    downloadFailed,
    hashMismatch,
    installFailed,
    installerOpened
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::manifestUnavailable;
    QString message;                         // the text for the user
    std::optional<PublishedRelease> release; // none only for manifestUnavailable
};

// Finds out whether a newer build is published for this system, downloads it, proves it is the
// published file and hands it to the system's installer. No state; every call stands alone.
class AppUpdater final {
public:
    AppUpdater() = delete;

    [[nodiscard]] static std::optional<QString> installedVersion();
    // The release for this system ("linux", "macos" or "windows" member), or none. Never fails.
    static QCoro::Task<std::optional<PublishedRelease>> fetchLatest();
    static QCoro::Task<UpdateResult> check(QString installedVersion);
    // Never fails: every problem, including a failure to save the file or to run the installer,
    // is a result with a message. A digest mismatch writes and runs nothing.
    static QCoro::Task<UpdateResult> downloadAndInstall(PublishedRelease release);

    // "linux", "macos" or "windows": the manifest member this build reads.
    [[nodiscard]] static QString releasePlatform();
    [[nodiscard]] static QString manifestUrl();
    [[nodiscard]] static PublishedRelease::UrlRule releaseUrlRule();
    // The PowerShell command text that runs a Windows installer elevated and prints its exit code.
    [[nodiscard]] static QString powershellInstallCommand(const QString &filePath);

    // Tests read the manifest from their own development service; empty restores the build's.
    static void setManifestUrlForTesting(const QString &url);
    // Tests hand the saved file to an installer of their choice; an empty function restores the system's.
    using InstallerChooser = std::function<DesktopPlatform::InstallerCommand(const QString &savedFile)>;
    static void setInstallerForTesting(InstallerChooser chooser);
    // Tests run root's install step on a platform of their own (a prefix that binds a stand-in
    // package manager, a run base of their own); none restores the system's.
    static void setPrivilegedPlatformForTesting(std::optional<VpnPlatform> platform);
};
