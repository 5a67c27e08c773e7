#include "services/app_updater.h"

#include "core/wait_within.h"

#include "core/build_settings.h"
#include "core/log.h"
#include "backend/http_get.h"
#include "core/signal_gate.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_platform.h"
#include "platform/root_script.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QCoroSignal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

QString g_manifestOverride;
AppUpdater::InstallerChooser g_installerOverride;
std::optional<VpnPlatform> g_privilegedOverride;

// One long-lived client for the updater; owned by the application so it goes before Qt does.
QNetworkAccessManager &http()
{
    // A QPointer becomes null when the application deletes the manager, so this never hands out a
    // dangling one.
    static QPointer<QNetworkAccessManager> nam;
    if (!nam)
        nam = new QNetworkAccessManager(QCoreApplication::instance());
    return *nam;
}

// The updater's texts follow the interface language; the Chinese ones are the product's own.
QString say(TextKey key, const QList<std::pair<QString, QString>> &values = {})
{
    return AppLocalizations::fill(AppLocalizations::of().text(key), values);
}

QString keepManually(TextKey whatKey)
{
    return say("updateKeepManually", {{QStringLiteral("what"), say(whatKey)}});
}

UpdateResult result(UpdateOutcome outcome, QString message, const PublishedRelease &release)
{
    return UpdateResult{outcome, std::move(message), release};
}

} // namespace

std::optional<QString> AppUpdater::installedVersion()
{
    // Qt fills this from the bundle's Info.plist on macOS; elsewhere the build's own version stands in.
    QString v = QCoreApplication::applicationVersion().trimmed();
    // Tested after trimming, so a version made only of spaces counts as missing.
    if (v.isEmpty())
        v = BuildSettings::appVersion().trimmed();
    if (v.isEmpty()) {
        tvxlog::error(lcServices, "AppUpdater", QStringLiteral("could not read this build's version"),
                      QStringLiteral("no version in the application package"));
        return std::nullopt;
    }
    return v;
}

QString AppUpdater::releasePlatform()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return DesktopPlatform::releasePlatform();
#endif
}

QString AppUpdater::manifestUrl()
{
    return g_manifestOverride.isEmpty() ? BuildSettings::versionManifestUrl() : g_manifestOverride;
}

PublishedRelease::UrlRule AppUpdater::releaseUrlRule()
{
    // The rule follows the manifest's own address: plain http downloads are accepted only on
    // loopback, and only when the manifest itself is served that way, as with a local test server.
    return isLoopbackHttpUrl(manifestUrl()) ? PublishedRelease::UrlRule::httpsOrLoopbackHttp
                                            : PublishedRelease::UrlRule::httpsOnly;
}

void AppUpdater::setManifestUrlForTesting(const QString &url)
{
    g_manifestOverride = url;
}

void AppUpdater::setInstallerForTesting(InstallerChooser chooser)
{
    // An empty function removes the override, since installerFor() tests it before calling.
    g_installerOverride = std::move(chooser);
}

void AppUpdater::setPrivilegedPlatformForTesting(std::optional<VpnPlatform> platform)
{
    g_privilegedOverride = std::move(platform);
}

QCoro::Task<std::optional<PublishedRelease>> AppUpdater::fetchLatest()
{
    const QString url = manifestUrl();
    const HttpResponse r = co_await httpGet(&http(), QUrl(url), 12s);
    if (!r.answered()) {
        tvxlog::error(lcServices, "AppUpdater", QStringLiteral("could not read ") + url, r.error);
        co_return std::nullopt;
    }
    if (r.status != 200)
        co_return std::nullopt;
    QString parseError;
    std::optional<PublishedRelease> release =
        PublishedRelease::fromManifest(r.body, releasePlatform(), releaseUrlRule(), &parseError);
    if (!parseError.isEmpty())
        tvxlog::error(lcServices, "AppUpdater", QStringLiteral("could not read ") + url, parseError);
    co_return release;
}

QCoro::Task<UpdateResult> AppUpdater::check(QString installed)
{
    // A distribution's package is updated by its package manager: nothing is fetched or offered.
    if (!BuildSettings::selfUpdateEnabled()) {
        tvxlog::line(lcServices, "AppUpdater", QStringLiteral("self-update is off in this build"));
        co_return UpdateResult{UpdateOutcome::manifestUnavailable, say("updateManifestUnavailable"), std::nullopt};
    }
    const std::optional<PublishedRelease> release = co_await fetchLatest();
    if (!release)
        co_return UpdateResult{UpdateOutcome::manifestUnavailable, say("updateManifestUnavailable"), std::nullopt};
    if (isNewerVersion(release->version, installed))
        co_return result(UpdateOutcome::available,
                         say("updateAvailableMessage",
                             {{QStringLiteral("version"), release->version}, {QStringLiteral("installed"), installed}}),
                         *release);
    co_return result(UpdateOutcome::upToDate, say("updateUpToDate", {{QStringLiteral("installed"), installed}}),
                     *release);
}

QString AppUpdater::powershellInstallCommand(const QString &filePath)
{
    QString literal = filePath;
    // Inside a single-quoted PowerShell string a quote is written twice: C:\O'Neil\a.exe becomes
    // C:\O''Neil\a.exe. Left single, it would end the string early and break the command.
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    // `exit (...)` makes the installer's code PowerShell's own: printed alone, it would be lost and
    // every installer that ran at all would count as a success.
    return QStringLiteral("exit (Start-Process -FilePath '") + literal
        + QStringLiteral("' -ArgumentList '/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART' -Verb RunAs -Wait -PassThru"
                         " | Select-Object -ExpandProperty ExitCode)");
}

namespace {

// A package the system installs as root (.deb here, .pkg on macOS) goes through root's script,
// which installs its own copy, checked against the digest, never the user's file.
bool installsAsRoot(const QString &savedFile)
{
#ifdef Q_OS_MACOS
    return savedFile.endsWith(QLatin1String(".pkg"));
#else
    return savedFile.endsWith(QLatin1String(".deb"));
#endif
}

VpnPlatform privilegedPlatform()
{
    return g_privilegedOverride ? *g_privilegedOverride : VpnPlatform::current();
}

DesktopPlatform::InstallerCommand installerFor(const QString &savedFile, const QByteArray &sha256)
{
    if (g_installerOverride)
        return g_installerOverride(savedFile);
    if (installsAsRoot(savedFile)) {
        const VpnPlatform platform = privilegedPlatform();
        const PrivilegedCommand root =
            RootScript::privileged(platform, RootScript::installArguments(::getuid(), savedFile, sha256));
        DesktopPlatform::InstallerCommand c;
        c.program = root.program;
        c.arguments = root.arguments;
        c.installedCodes = {0};
        if (platform.elevation == ElevationStyle::pkexec)
            c.cancelledCodes = {126}; // the authentication dialog was dismissed
        return c;
    }
#ifdef Q_OS_WIN
    DesktopPlatform::InstallerCommand c;
    c.program = QStringLiteral("powershell");
    c.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                   AppUpdater::powershellInstallCommand(QDir::toNativeSeparators(savedFile))};
    c.installedCodes = {0, 3010};
    c.cancelledCodes = {1602};
    return c;
#else
    return DesktopPlatform::installerFor(savedFile);
#endif
}

// Saves the verified body; answers the saved file's path, or an error text in `error`.
QString saveDownload(const QString &url, const QByteArray &body, QString &error)
{
    const QString name = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        error = QStringLiteral("the download address names no file: ") + url;
        return {};
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tarvolix-update-XXXXXX"));
    if (!dir.isValid()) {
        error = QStringLiteral("could not create a temporary directory: ") + dir.errorString();
        return {};
    }
    dir.setAutoRemove(false); // the caller removes it once the installer has run
    const QString path = dir.filePath(name);
    QFile file(path);
    bool ok = file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.flush();
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(file.handle()) == 0; // on disk before an installer reads it
#endif
    if (!ok) {
        error = path + QStringLiteral(": ") + file.errorString();
        return {};
    }
    return path;
}

} // namespace

QCoro::Task<UpdateResult> AppUpdater::downloadAndInstall(PublishedRelease release)
{
    const HttpResponse r = co_await httpGet(&http(), QUrl(release.url), 300s);
    if (!r.answered()) {
        tvxlog::error(lcServices, "AppUpdater", QStringLiteral("download failed"), r.error);
        co_return result(UpdateOutcome::downloadFailed, say("updateDownloadFailed"), release);
    }
    if (r.status != 200)
        co_return result(UpdateOutcome::downloadFailed,
                         say("updateDownloadFailedStatus", {{QStringLiteral("status"), QString::number(r.status)}}),
                         release);

    const QString expected = release.sha256.toUpper();
    const QString actual =
        QString::fromLatin1(QCryptographicHash::hash(r.body, QCryptographicHash::Sha256).toHex()).toUpper();
    if (actual != expected) {
        tvxlog::line(
            lcServices, "AppUpdater",
            QStringLiteral("REFUSING — expected %1, got %2 for %3 bytes").arg(expected, actual).arg(r.body.size()));
        co_return result(UpdateOutcome::hashMismatch, say("updateHashMismatch"), release);
    }

    QString error;
    const QString saved = saveDownload(release.url, r.body, error);
    if (saved.isEmpty()) {
        tvxlog::error(lcServices, "AppUpdater", QStringLiteral("could not save the download"), error);
        co_return result(UpdateOutcome::installFailed, keepManually("updateCannotSave"), release);
    }

    // The download folder goes whatever the outcome: root installs from its own copy.
    const QString savedDir = QFileInfo(saved).absolutePath();
    const auto removeDownload = qScopeGuard([savedDir] { QDir(savedDir).removeRecursively(); });
    const bool asRoot = !g_installerOverride && installsAsRoot(saved);
    const VpnPlatform platform = privilegedPlatform();
    const DesktopPlatform::InstallerCommand installer = installerFor(saved, RootScript::sha256Hex(r.body));
    if (!installer.refusal.isEmpty()) {
        tvxlog::error(lcServices, "AppUpdater", QStringLiteral("cannot install this file here"), installer.refusal);
        co_return result(UpdateOutcome::installFailed, keepManually("updateCannotInstallHere"), release);
    }
    QProcess process;
    if (asRoot) {
        // What root and the package manager said goes to the log (the reason of a failure among it).
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setProcessEnvironment(RootScript::environment(platform));
    } else {
        process.setProcessChannelMode(QProcess::ForwardedChannels); // the installer's output is not read
    }
    // Signals of our own to wait on: QProcess's `started` and `stateChanged` carry Qt's private
    // tag, which the signal awaiter would bind a reference to.
    SignalGate settled;
    SignalGate ended;
    QObject::connect(&process, &QProcess::started, &settled, &SignalGate::open);
    QObject::connect(&process, &QProcess::errorOccurred, &settled, &SignalGate::open);
    QObject::connect(&process, &QProcess::finished, &ended, &SignalGate::open);
    process.start(installer.program, installer.arguments, QIODevice::ReadOnly);
    // Either outcome of the start ends this wait: a program that cannot start never says "started".
    if (process.state() == QProcess::Starting)
        (void)co_await waitWithin(&settled, &SignalGate::opened, 30s);
    // A quick installer may already have ended here; that is not a failure to start.
    if (process.state() == QProcess::Starting || process.error() == QProcess::FailedToStart) {
        tvxlog::error(lcServices, "AppUpdater", QStringLiteral("could not start the installer ") + installer.program,
                      process.errorString());
        process.kill();
        co_return result(UpdateOutcome::installFailed, keepManually("updateCannotStart"), release);
    }
    // No time limit: the administrator prompt waits for the person, and a package manager
    // stopped halfway would leave the system's packages half-installed.
    while (process.state() != QProcess::NotRunning)
        co_await qCoro(&ended, &SignalGate::opened);
    if (process.exitStatus() != QProcess::NormalExit) {
        tvxlog::error(lcServices, "AppUpdater", QStringLiteral("the installer did not finish"), process.errorString());
        co_return result(UpdateOutcome::installFailed, keepManually("updateInstallerFailed"), release);
    }
    const int code = process.exitCode();
    QByteArray rootOutput;
    if (asRoot) {
        rootOutput = process.readAllStandardOutput() + process.readAllStandardError();
        const QString said = QString::fromUtf8(rootOutput).trimmed();
        if (!said.isEmpty())
            tvxlog::line(lcServices, "AppUpdater", QStringLiteral("root said: ") + said.right(4000));
        if (platform.isUnauthorised(code))
            co_return result(UpdateOutcome::installFailed, say("updateNoAuthorization"), release);
        if (platform.isDeclined(code, said))
            co_return result(UpdateOutcome::downloadFailed, say("updatePromptDismissed"), release);
        if (RootScript::exitCode(platform, code, said) == int(RootExit::changedFile)) {
            tvxlog::line(lcServices, "AppUpdater", QStringLiteral("REFUSING — the package changed before root's copy"));
            co_return result(UpdateOutcome::hashMismatch, say("updateFileChanged"), release);
        }
    }
    if (installer.installedCodes.contains(code))
        co_return result(UpdateOutcome::installed,
                         say("updateInstalled", {{QStringLiteral("version"), release.version}}), release);
    if (installer.openedCodes.contains(code))
        co_return result(UpdateOutcome::installerOpened,
                         AppLocalizations::fillFirst(AppLocalizations::of().text(u"updateInstallerOpened"),
                                                     QStringLiteral("version"), release.version),
                         release);
    if (installer.cancelledCodes.contains(code))
        co_return result(UpdateOutcome::downloadFailed, say("updatePromptDismissed"), release);
    int shown = code;
    if (asRoot) {
        // Root's script names the package manager's own code; that is the one worth showing in the log.
        static const QRegularExpression installerCode(QStringLiteral("the installer exited (\\d+)"));
        const QRegularExpressionMatch m = installerCode.match(QString::fromUtf8(rootOutput));
        if (m.hasMatch())
            shown = m.captured(1).toInt();
    }
    tvxlog::line(lcServices, "AppUpdater", QStringLiteral("installer exited %1").arg(shown));
    // The exit code is in the log line above; the user reads what to do instead.
    co_return result(UpdateOutcome::installFailed, say("updateIncomplete"), release);
}
