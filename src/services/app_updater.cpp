#include "services/app_updater.h"

#include "app/build_settings.h"
#include "app/log.h"
#include "backend/http_get.h"
#include "platform/desktop_platform.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QCoroProcess>
#include <QCoroSignal>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

QString g_manifestOverride;

// One long-lived client for the updater; owned by the application so it goes before Qt does.
QNetworkAccessManager &http()
{
    static QPointer<QNetworkAccessManager> nam;
    if (!nam)
        nam = new QNetworkAccessManager(QCoreApplication::instance());
    return *nam;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The download site is plain http only for the development service on this machine.
bool isLoopbackHttp(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http") && text.startsWith(QLatin1String("http://"))
        && isLoopbackHost(url.host());
}

QString keepManually(const QString &what)
{
    return what + QStringLiteral("可以从下载页手动安装。");
}

UpdateResult result(UpdateOutcome outcome, QString message, const PublishedRelease &release)
{
    return UpdateResult{outcome, std::move(message), release};
}

} // namespace

std::optional<PublishedRelease> PublishedRelease::fromJson(const QJsonValue &value)
{
    return fromJson(value, AppUpdater::releaseUrlRule());
}

std::optional<PublishedRelease> PublishedRelease::fromJson(const QJsonValue &value, UrlRule rule)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue version = o.value(QLatin1String("version"));
    const QJsonValue url = o.value(QLatin1String("url"));
    const QJsonValue sha256 = o.value(QLatin1String("sha256"));
    if (!version.isString() || version.toString().isEmpty())
        return std::nullopt;
    if (!url.isString())
        return std::nullopt;
    const QString link = url.toString();
    const bool allowed = link.startsWith(QLatin1String("https://"))
        || (rule == UrlRule::httpsOrLoopbackHttp && isLoopbackHttp(link));
    if (!allowed)
        return std::nullopt;
    if (!sha256.isString() || sha256.toString().size() != 64)
        return std::nullopt;
    return PublishedRelease{version.toString(), link, sha256.toString().toUpper()};
}

ParsedVersion AppUpdater::_parseVersion(const QString &text)
{
    QString rest = text.trimmed();
    if (const qsizetype plus = rest.indexOf(QLatin1Char('+')); plus >= 0)
        rest.truncate(plus);
    ParsedVersion v;
    if (const qsizetype dash = rest.indexOf(QLatin1Char('-')); dash >= 0) {
        const QString pre = rest.mid(dash + 1);
        if (!pre.isEmpty())
            v.preRelease = pre;
        rest.truncate(dash);
    }
    for (const QString &piece : rest.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = piece.trimmed().toLongLong(&ok);
        v.parts.append(ok ? n : 0);
    }
    return v;
}

bool isNewerVersion(const QString &candidate, const QString &current)
{
    const ParsedVersion a = AppUpdater::_parseVersion(candidate);
    const ParsedVersion b = AppUpdater::_parseVersion(current);
    for (qsizetype i = 0; i < std::max(a.parts.size(), b.parts.size()); ++i) {
        const qint64 x = a.parts.value(i, 0);
        const qint64 y = b.parts.value(i, 0);
        if (x != y)
            return x > y;
    }
    if (a.preRelease == b.preRelease)
        return false;
    if (!a.preRelease)
        return true;
    if (!b.preRelease)
        return false;
    return QString::compare(*a.preRelease, *b.preRelease, Qt::CaseSensitive) > 0;
}

std::optional<QString> AppUpdater::installedVersion()
{
    // Qt fills this from the bundle's Info.plist on macOS; elsewhere the build's own version stands in.
    QString v = QCoreApplication::applicationVersion().trimmed();
    if (v.isEmpty())
        v = BuildSettings::appVersion().trimmed();
    if (v.isEmpty()) {
        tvxlog::error("AppUpdater", QStringLiteral("could not read this build's version"), QStringLiteral("no version in the application package"));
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
    return isLoopbackHttp(manifestUrl()) ? PublishedRelease::UrlRule::httpsOrLoopbackHttp : PublishedRelease::UrlRule::httpsOnly;
}

void AppUpdater::setManifestUrlForTesting(const QString &url)
{
    g_manifestOverride = url;
}

QCoro::Task<std::optional<PublishedRelease>> AppUpdater::fetchLatest()
{
    const QString url = manifestUrl();
    const HttpResponse r = co_await httpGet(http(), QUrl(url), 12s);
    if (!r.answered()) {
        tvxlog::error("AppUpdater", QStringLiteral("could not read ") + url, r.error);
        co_return std::nullopt;
    }
    if (r.status != 200)
        co_return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        tvxlog::error("AppUpdater", QStringLiteral("could not read ") + url, parseError.errorString());
        co_return std::nullopt;
    }
    if (!doc.isObject())
        co_return std::nullopt;
    co_return PublishedRelease::fromJson(doc.object().value(releasePlatform()));
}

QCoro::Task<UpdateResult> AppUpdater::check(QString installed)
{
    const std::optional<PublishedRelease> release = co_await fetchLatest();
    if (!release)
        co_return UpdateResult{UpdateOutcome::manifestUnavailable, QStringLiteral("无法检查更新。"), std::nullopt};
    if (isNewerVersion(release->version, installed))
        co_return result(UpdateOutcome::available,
                         QStringLiteral("有新版本 ") + release->version + QStringLiteral("（当前 ") + installed + QStringLiteral("）。"), *release);
    co_return result(UpdateOutcome::upToDate, QStringLiteral("已是最新版本 ") + installed + QStringLiteral("。"), *release);
}

QString AppUpdater::powershellInstallCommand(const QString &filePath)
{
    QString literal = filePath;
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    // `exit (...)` makes the installer's code PowerShell's own: printed alone, it would be lost and
    // every installer that ran at all would count as a success.
    return QStringLiteral("exit (Start-Process -FilePath '") + literal
        + QStringLiteral("' -ArgumentList '/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART' -Verb RunAs -Wait -PassThru"
                         " | Select-Object -ExpandProperty ExitCode)");
}

namespace {

DesktopPlatform::InstallerCommand installerFor(const QString &savedFile)
{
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
    dir.setAutoRemove(false); // the file stays for a manual install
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
    const HttpResponse r = co_await httpGet(http(), QUrl(release.url), 300s);
    if (!r.answered()) {
        tvxlog::error("AppUpdater", QStringLiteral("download failed"), r.error);
        co_return result(UpdateOutcome::downloadFailed, QStringLiteral("下载失败。请检查网络后重试。"), release);
    }
    if (r.status != 200)
        co_return result(UpdateOutcome::downloadFailed, QStringLiteral("下载失败（HTTP %1）。").arg(r.status), release);

    const QString expected = release.sha256.toUpper();
    const QString actual = QString::fromLatin1(QCryptographicHash::hash(r.body, QCryptographicHash::Sha256).toHex()).toUpper();
    if (actual != expected) {
        tvxlog::line("AppUpdater", QStringLiteral("REFUSING — expected %1, got %2 for %3 bytes").arg(expected, actual).arg(r.body.size()));
        co_return result(UpdateOutcome::hashMismatch, QStringLiteral("下载的文件校验不通过，出于安全考虑已中止更新。"), release);
    }

    QString error;
    const QString saved = saveDownload(release.url, r.body, error);
    if (saved.isEmpty()) {
        tvxlog::error("AppUpdater", QStringLiteral("could not save the download"), error);
        co_return result(UpdateOutcome::installFailed, keepManually(QStringLiteral("无法保存更新文件。")), release);
    }

    const DesktopPlatform::InstallerCommand installer = installerFor(saved);
    if (!installer.refusal.isEmpty()) {
        tvxlog::error("AppUpdater", QStringLiteral("cannot install this file here"), installer.refusal);
        co_return result(UpdateOutcome::installFailed, keepManually(QStringLiteral("此更新文件无法在本系统上自动安装。")), release);
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels); // the installer's output is not read
    process.start(installer.program, installer.arguments, QIODevice::ReadOnly);
    // Wait for either outcome of the start: waiting for "started" alone would let a program
    // that cannot start use up the whole time limit.
    if (process.state() == QProcess::Starting)
        co_await qCoro(&process, &QProcess::stateChanged, 30s);
    if (process.state() != QProcess::Running) {
        tvxlog::error("AppUpdater", QStringLiteral("could not start the installer ") + installer.program, process.errorString());
        process.kill();
        co_return result(UpdateOutcome::installFailed, keepManually(QStringLiteral("无法启动安装程序。")), release);
    }
    if (!co_await qCoro(process).waitForFinished(installer.limit)) {
        tvxlog::error("AppUpdater", QStringLiteral("the installer did not finish"),
                      QStringLiteral("gave up after %1 s").arg(std::chrono::duration_cast<std::chrono::seconds>(installer.limit).count()));
        process.kill();
        co_return result(UpdateOutcome::installFailed, keepManually(QStringLiteral("安装程序未正常结束。")), release);
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        tvxlog::error("AppUpdater", QStringLiteral("the installer did not finish"), process.errorString());
        co_return result(UpdateOutcome::installFailed, keepManually(QStringLiteral("安装程序未正常结束。")), release);
    }
    const int code = process.exitCode();
    if (installer.installedCodes.contains(code))
        co_return result(UpdateOutcome::installed, QStringLiteral("已更新到 ") + release.version + QStringLiteral("。请重新打开应用。"), release);
    if (installer.cancelledCodes.contains(code))
        co_return result(UpdateOutcome::downloadFailed, QStringLiteral("更新已取消。新版本已下载，随时可以再试。"), release);
    tvxlog::line("AppUpdater", QStringLiteral("installer exited %1").arg(code));
    co_return result(UpdateOutcome::installFailed, QStringLiteral("更新未完成（代码 %1）。可以从下载页手动安装。").arg(code), release);
}
