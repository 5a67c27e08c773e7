#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QCoroTask>

#include <optional>

// One release as read from the version manifest.
struct PublishedRelease {
    QString version;
    QString url;
    QString sha256; // upper-cased

    // Which download addresses a release may use. Release builds read their manifest over https
    // and accept only https; a build whose manifest is served over http from this machine (the
    // development service) also accepts http addresses on this machine.
    enum class UrlRule { httpsOnly, httpsOrLoopbackHttp };

    // None when the value is not a valid release. The one-argument form uses AppUpdater::releaseUrlRule().
    [[nodiscard]] static std::optional<PublishedRelease> fromJson(const QJsonValue &value);
    [[nodiscard]] static std::optional<PublishedRelease> fromJson(const QJsonValue &value, UrlRule rule);

    friend bool operator==(const PublishedRelease &, const PublishedRelease &) = default;
};

enum class UpdateOutcome { upToDate, available, installed, manifestUnavailable, downloadFailed, hashMismatch, installFailed };

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::manifestUnavailable;
    QString message;                          // Chinese text for the user
    std::optional<PublishedRelease> release;  // none only for manifestUnavailable
};

// Parsed version text: numeric parts and an optional pre-release tag.
struct ParsedVersion {
    QList<qint64> parts;
    std::optional<QString> preRelease;
};

// True when `candidate` is a newer version than `current`.
[[nodiscard]] bool isNewerVersion(const QString &candidate, const QString &current);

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

    [[nodiscard]] static ParsedVersion _parseVersion(const QString &text);
    // "linux", "macos" or "windows": the manifest member this build reads.
    [[nodiscard]] static QString releasePlatform();
    [[nodiscard]] static QString manifestUrl();
    [[nodiscard]] static PublishedRelease::UrlRule releaseUrlRule();
    // The PowerShell command text that runs a Windows installer elevated and prints its exit code.
    [[nodiscard]] static QString powershellInstallCommand(const QString &filePath);

    // Tests read the manifest from their own development service; empty restores the build's.
    static void setManifestUrlForTesting(const QString &url);
};
