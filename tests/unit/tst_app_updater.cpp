/*
 * Drives the updater from reading the manifest, through download and digest check, to the install
 * step, against a local development server and with scripts in place of the real installers.
 * initTestCase writes those scripts and points the updater at the server; init then gives each
 * test row a reset server, its own temporary directory and an empty installer log. The manifest
 * URL, privileged platform, installer and locale are process-wide settings, so a test that changes
 * one has to put it back for the tests after it. Rows that really run root's install step are
 * skipped without root.
 */
#include "l10n/my_app_state.h"
#include "await_task.h"
#include "devserver_fixture.h"
#include "platform/desktop_platform.h"
#include "route_server.h"
#include "services/app_updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QCoroTask>
#include <QtTest>

#include <unistd.h>

// Lets UpdateOutcome be used as a column type in the data tables below.
Q_DECLARE_METATYPE(UpdateOutcome)

namespace {
// Gives lower-case hex, while the updater keeps and logs digests in upper case, so callers convert
// before comparing.
QString sha(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}
// Has the length of a SHA-256 digest in hex, and is in lower case so that the change to upper case
// can be seen in releaseValidation.
const QString kDigest = QString(64, QLatin1Char('a'));

// Takes JSON values rather than strings so that rows can pass the wrong type, such as a number for
// the digest.
QJsonObject release(const QJsonValue &version, const QJsonValue &url, const QJsonValue &sha256)
{
    return {{"version", version}, {"url", url}, {"sha256", sha256}};
}
} // namespace

// Qt Test uses one object for the whole run, so these fields carry over from test to test; init
// renews _tmp, while _standIns and _path are set once in initTestCase.
class TestAppUpdater : public QObject {
    Q_OBJECT

    DevServer _server;
    // Holds everything the tests write, including the run folder used by root's step, and is
    // deleted with the test object.
    QTemporaryDir _scratch;
    QString _tmp;      // the updater's temporary directory
    QString _standIns; // stand-in installers, first on PATH
    // PATH as it was before the tests. init builds the new value from this copy each time, so the
    // extra folder is not added again and again.
    QByteArray _path;

    // What the stand-in installer was called with, one argument a line; empty when it never ran.
    [[nodiscard]] QStringList installerCall() const
    {
        QFile f(_scratch.filePath(QStringLiteral("installer.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    }
    // Lists the updater's download folders left in this test's temporary directory; an empty list
    // means it cleaned up.
    [[nodiscard]] QStringList updateDirs() const
    {
        return QDir(_tmp).entryList({QStringLiteral("tarvolix-update*")}, QDir::Dirs);
    }
    // Root's install step as this test runs it: root's script in a mount namespace of its own
    // where /usr/bin/apt-get is the stand-in, so no package is ever really installed.
    [[nodiscard]] VpnPlatform rootStep(const QString &unshare) const
    {
        VpnPlatform platform = VpnPlatform::forLinux({}, true, {});
        // Moves root's working folder into the scratch directory, where rootCopy() looks for it.
        platform.runBase = _scratch.filePath(QStringLiteral("run"));
        platform.commandPrefix = {unshare,
                                  QStringLiteral("-m"),
                                  QStringLiteral("--propagation"),
                                  QStringLiteral("private"),
                                  QStringLiteral("/bin/sh"),
                                  QStringLiteral("-c"),
                                  QStringLiteral("mount --bind \"$0\" /usr/bin/apt-get && exec \"$@\""),
                                  _standIns + QStringLiteral("/apt-get")};
        return platform;
    }
    // Where root's copy of the package is expected: a folder per user id under the run base. The
    // name is fixed to 1.1.0, so it only fits the release the server publishes after a reset.
    [[nodiscard]] QString rootCopy() const
    {
        return _scratch.filePath(QStringLiteral("run/%1/update/tarvolix-vpn_1.1.0_amd64.deb").arg(::getuid()));
    }

    // Aborts the run when there is no release, since QVERIFY returns without a value and cannot be
    // used in a function that has to return one.
    PublishedRelease latest()
    {
        const std::optional<PublishedRelease> r = awaitTask(AppUpdater::fetchLatest());
        if (!r)
            qFatal("the development service published no release");
        return *r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_server.isReady());
        // The server is on loopback HTTP, which the updater accepts for downloads only because the
        // manifest itself comes from there.
        AppUpdater::setManifestUrlForTesting(_server.siteUrl() + QStringLiteral("/version.json"));
        _standIns = _scratch.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(_standIns));
        // Never a real package install: apt-get, pkexec and open are this script, which notes its arguments.
        // As apt-get it also notes the digest of the file it was given (root's copy).
        const QByteArray script = "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf \"%s\\n\" \"$a\"; done > \"$TVX_STANDIN_LOG\"\n"
                                  "[ -f \"$3\" ] && sha256sum < \"$3\" | cut -c1-64 >> \"$TVX_STANDIN_LOG\"\n"
                                  "[ \"$TVX_STANDIN_EXIT\" = crash ] && kill -9 $PPID $$\n"
                                  "exit \"${TVX_STANDIN_EXIT:-0}\"\n";
        // One script serves all three names. Its third argument is the package only in "apt-get
        // install -y file"; "open -W file" has two arguments, so no digest line is added there.
        // The exit value "crash" kills the script together with its parent, so that no ordinary
        // exit code comes back.
        for (const char *name : {"apt-get", "pkexec", "open"}) {
            QFile f(_standIns + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(script);
            // Without the execute permission the scripts could not be started as programs.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        _path = qgetenv("PATH");
        qputenv("TVX_STANDIN_LOG", _scratch.filePath(QStringLiteral("installer.log")).toUtf8());
        // Never the system's own prompt or package manager: without root, a step that cannot start.
        AppUpdater::setPrivilegedPlatformForTesting(
            rootStep(::geteuid() == 0 ? QStringLiteral("/usr/bin/unshare") : _scratch.filePath("none/unshare")));
    }

    // Qt Test calls this before every test function and again before every data row.
    void init()
    {
        // Clears releases and faults set by an earlier test, such as the "evil" content or the
        // 404.
        _server.reset();
        // Function name plus row name, for example "tmp-installerOutcomes" followed by "apt
        // fails", so folders left by one row cannot be counted in another. Tests without data add
        // nothing.
        _tmp = _scratch.filePath(QStringLiteral("tmp-%1").arg(QTest::currentTestFunction()) + QTest::currentDataTag());
        QVERIFY(QDir().mkpath(_tmp));
        // Qt reads TMPDIR each time it is asked for the temporary path, so the change takes effect
        // within the running process.
        qputenv("TMPDIR", _tmp.toUtf8());
        qputenv("PATH", _standIns.toUtf8() + ':' + _path);
        // With the variable unset the script exits 0, so a test that sets nothing sees a
        // successful installer.
        qunsetenv("TVX_STANDIN_EXIT");
        QFile::remove(_scratch.filePath(QStringLiteral("installer.log")));
    }

    void versions_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        // Parts compare as numbers: 10 is above 9, though as text "10" would sort first.
        QTest::newRow("numeric part") << "1.2.10"
                                      << "1.2.9" << true;
        QTest::newRow("missing part is 0") << "1.2"
                                           << "1.2.0" << false;
        QTest::newRow("major wins") << "2"
                                    << "1.9.9" << true;
        // With equal numbers, a version without a suffix ranks above one with a suffix; the next
        // row checks the same pair the other way round.
        QTest::newRow("release after beta") << "1.3.0"
                                            << "1.3.0-beta" << true;
        QTest::newRow("beta before release") << "1.3.0-beta"
                                             << "1.3.0" << false;
        QTest::newRow("rc2 after rc1") << "1.3.0-rc2"
                                       << "1.3.0-rc1" << true;
        // Suffixes compare as text, and '1' sorts before '9', so rc10 does not count as newer than
        // rc9.
        QTest::newRow("rc10 is text, before rc9") << "1.3.0-rc10"
                                                  << "1.3.0-rc9" << false;
        QTest::newRow("build ignored") << "1.2.3+45"
                                       << "1.2.3+44" << false;
        // Neither order of this pair is newer, which shows that the two versions are equal and not
        // merely sorted one way.
        QTest::newRow("x counts as 0") << "1.x.3"
                                       << "1.0.3" << false;
        QTest::newRow("x counts as 0, other way") << "1.0.3"
                                                  << "1.x.3" << false;
        // Surrounding blanks and a dash with nothing after it must not keep 1.0.4 from being read
        // as a version.
        QTest::newRow("blanks and empty pre-release") << "  1.0.4- "
                                                      << "1.0.3" << true;
        // An empty version counts as 0 and so is not newer than it.
        QTest::newRow("empty against 0") << ""
                                         << "0" << false;
    }
    void versions()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(candidate, current), newer);
    }

    void releaseValidation_data()
    {
        using Rule = PublishedRelease::UrlRule;
        QTest::addColumn<QJsonValue>("json");
        QTest::addColumn<Rule>("rule");
        QTest::addColumn<bool>("valid");
        const QString https = QStringLiteral("https://dl.example/a.deb");
        QJsonObject withBytes = release("2.0", https, kDigest);
        // A member the release does not need must not make it invalid.
        withBytes.insert("bytes", 5);
        QTest::newRow("https") << QJsonValue(withBytes) << Rule::httpsOnly << true;
        // One digit short of the 64 a SHA-256 digest has.
        QTest::newRow("63-char digest") << QJsonValue(release("2.0", https, kDigest.left(63))) << Rule::httpsOnly
                                        << false;
        QTest::newRow("digest not text") << QJsonValue(release("2.0", https, 5)) << Rule::httpsOnly << false;
        QTest::newRow("empty version") << QJsonValue(release("", https, kDigest)) << Rule::httpsOnly << false;
        QTest::newRow("version not text") << QJsonValue(release(2, https, kDigest)) << Rule::httpsOnly << false;
        // Uses the looser rule on purpose: plain HTTP is still refused when the host is not
        // loopback.
        QTest::newRow("http") << QJsonValue(release("2.0", "http://dl.example/a.deb", kDigest))
                              << Rule::httpsOrLoopbackHttp << false;
        // The scheme has to be written in lower case to be accepted.
        QTest::newRow("scheme case") << QJsonValue(release("2.0", "HTTPS://dl.example/a.deb", kDigest))
                                     << Rule::httpsOnly << false;
        // This URL is valid in the next row, so the rule alone makes the difference.
        QTest::newRow("loopback http, release build")
            << QJsonValue(release("2.0", "http://127.0.0.1:5/a.deb", kDigest)) << Rule::httpsOnly << false;
        QTest::newRow("loopback http, dev build")
            << QJsonValue(release("2.0", "http://127.0.0.1:5/a.deb", kDigest)) << Rule::httpsOrLoopbackHttp << true;
        QTest::newRow("localhost, dev build")
            << QJsonValue(release("2.0", "http://localhost:5/a.deb", kDigest)) << Rule::httpsOrLoopbackHttp << true;
        QTest::newRow("IPv6 loopback, dev build")
            << QJsonValue(release("2.0", "http://[::1]:5/a.deb", kDigest)) << Rule::httpsOrLoopbackHttp << true;
        // 256 is too large for an address part, so this is no loopback address although it begins
        // with 127.
        QTest::newRow("not an address, dev build")
            << QJsonValue(release("2.0", "http://127.0.0.256/a.deb", kDigest)) << Rule::httpsOrLoopbackHttp << false;
        // Begins with the loopback address but is an ordinary domain name, so a test on the start
        // of the host would wrongly accept it.
        QTest::newRow("look-alike host, dev build")
            << QJsonValue(release("2.0", "http://127.0.0.1.dl.example/a.deb", kDigest)) << Rule::httpsOrLoopbackHttp
            << false;
        QTest::newRow("not an object") << QJsonValue(QJsonArray{"2.0"}) << Rule::httpsOnly << false;
    }
    void releaseValidation()
    {
        QFETCH(QJsonValue, json);
        QFETCH(PublishedRelease::UrlRule, rule);
        QFETCH(bool, valid);
        const std::optional<PublishedRelease> r = PublishedRelease::fromJson(json, rule);
        QCOMPARE(r.has_value(), valid);
        if (r) {
            QCOMPARE(r->version, QStringLiteral("2.0"));
            // The digest was given in lower case and is stored in upper case, the form in which
            // the updater compares and logs it.
            QCOMPARE(r->sha256, kDigest.toUpper());
        }
    }

    // The rule follows from the manifest's own URL: a loopback HTTP manifest may name loopback
    // HTTP downloads, while an HTTPS one may name only HTTPS.
    void theDevelopmentManifestAllowsLoopbackHttp()
    {
        QCOMPARE(AppUpdater::releaseUrlRule(), PublishedRelease::UrlRule::httpsOrLoopbackHttp);
        AppUpdater::setManifestUrlForTesting(QStringLiteral("https://downloads.example/version.json"));
        QCOMPARE(AppUpdater::releaseUrlRule(), PublishedRelease::UrlRule::httpsOnly);
        AppUpdater::setManifestUrlForTesting(_server.siteUrl() + QStringLiteral("/version.json"));
    }

    void checkReadsThisPlatformsRelease()
    {
        QCOMPARE(AppUpdater::releasePlatform(), QStringLiteral("linux"));
        const QJsonObject published = _server
                                          .control(QStringLiteral("POST"), QStringLiteral("set-release"),
                                                   {{"platform", "linux"}, {"version", "2.4.0"}})
                                          .object();
        // The server's answer includes the filename and digest it published, so the checks below
        // need no fixed values.
        const QJsonObject entry = published.value("linux").toObject();

        UpdateResult r = awaitTask(AppUpdater::check(QStringLiteral("2.3.9")));
        QCOMPARE(r.outcome, UpdateOutcome::available);
        QCOMPARE(r.message, QStringLiteral("有新版本 2.4.0（当前 2.3.9）。"));
        // The message is put together in the locale current when check() runs, so the same check
        // is repeated in English and the locale then set back.
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        QCOMPARE(awaitTask(AppUpdater::check(QStringLiteral("2.3.9"))).message,
                 QStringLiteral("New version 2.4.0 (installed 2.3.9)."));
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
        QVERIFY(r.release);
        // The manifest's URL points into /downloads/ on the same site.
        QCOMPARE(r.release->url,
                 _server.siteUrl() + QStringLiteral("/downloads/") + entry.value("filename").toString());
        QCOMPARE(r.release->sha256, entry.value("sha256").toString().toUpper()); // published in lower case

        r = awaitTask(AppUpdater::check(QStringLiteral("2.4.0")));
        QCOMPARE(r.outcome, UpdateOutcome::upToDate);
        QCOMPARE(r.message, QStringLiteral("已是最新版本 2.4.0。"));
        // The release comes back even when there is nothing newer to install.
        QVERIFY(r.release);
    }

    // Manifests no update can come from: all end as "无法检查更新。" without a release.
    void unusableManifests_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logged");
        // These are complete, valid releases of a high version, so the row fails if the updater
        // ever takes another platform's entry.
        const QJsonObject others{{"macos", release("9.0", "https://x/a.dmg", kDigest)},
                                 {"windows", release("9.0", "https://x/a.exe", kDigest)}};
        // The digest "ab" is far too short, which makes the only entry for this platform invalid.
        const QJsonObject invalid{{"linux", release("9.0", "https://x/a.deb", "ab")}};
        QTest::newRow("other platforms only") << 200 << QJsonDocument(others).toJson() << QString();
        QTest::newRow("invalid linux release") << 200 << QJsonDocument(invalid).toJson() << QString();
        QTest::newRow("status 500") << 500 << QByteArray("{}") << QString();
        QTest::newRow("array") << 200 << QByteArray("[]") << QString();
        // Cut off after the colon, so it is not JSON at all. Only this row expects a log line; %1
        // becomes the site's address, which is known once the server runs.
        QTest::newRow("malformed") << 200 << QByteArray("{\"linux\": ")
                                   << QStringLiteral("AppUpdater: could not read %1/version.json — ");
    }
    void unusableManifests()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, logged);
        RouteServer site;
        site.route(QStringLiteral("/version.json"), {status, body});
        AppUpdater::setManifestUrlForTesting(site.url() + QStringLiteral("/version.json"));
        // Has to be set up before the call, and the test fails if the message never comes. The
        // text is escaped because the URL contains dots, and only its start is anchored because
        // the parser's own reason follows.
        if (!logged.isEmpty())
            QTest::ignoreMessage(
                QtDebugMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(logged.arg(site.url()))));
        const UpdateResult r = awaitTask(AppUpdater::check(QStringLiteral("1.0.0")));
        // Put back before the comparisons: a failing QCOMPARE returns at once and would leave
        // later tests with the address of a server that is gone.
        AppUpdater::setManifestUrlForTesting(_server.siteUrl() + QStringLiteral("/version.json"));
        QCOMPARE(r.outcome, UpdateOutcome::manifestUnavailable);
        QCOMPARE(r.message, QStringLiteral("无法检查更新。"));
        QVERIFY(!r.release);
    }

    void unreachableManifestIsLogged()
    {
        // Nothing is expected to listen on port 1, so the connection is refused without leaving
        // the machine.
        AppUpdater::setManifestUrlForTesting(QStringLiteral("http://127.0.0.1:1/version.json"));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral(
                                 "^AppUpdater: could not read http://127\\.0\\.0\\.1:1/version\\.json — .+")));
        const UpdateResult r = awaitTask(AppUpdater::check(QStringLiteral("1.0.0")));
        AppUpdater::setManifestUrlForTesting(_server.siteUrl() + QStringLiteral("/version.json"));
        QCOMPARE(r.outcome, UpdateOutcome::manifestUnavailable);
    }

    // The package manager installs root's own copy of the verified file; the download folder
    // and root's copy are gone afterwards.
    void verifiedPackageGoesToThePackageInstaller()
    {
        // A new mount namespace and the bind mount in it need root.
        if (::geteuid() != 0)
            QSKIP("root's install step is tested as root");
        const PublishedRelease release = latest();
        const UpdateResult r = awaitTask(AppUpdater::downloadAndInstall(release));
        QCOMPARE(r.outcome, UpdateOutcome::installed);
        QCOMPARE(r.message, QStringLiteral("已更新到 1.1.0。请重新打开应用。"));
        QCOMPARE(r.release, release);
        // The first three lines are apt-get's arguments; the fourth is the digest of the file it
        // was handed, in the lower case sha256sum prints. Together they show that root's copy held
        // the published bytes when the installer read it.
        QCOMPARE(installerCall(),
                 (QStringList{QStringLiteral("install"), QStringLiteral("-y"), rootCopy(), release.sha256.toLower()}));
        QVERIFY(updateDirs().isEmpty());
        // Checks the folder around root's copy, not just the file.
        QVERIFY(!QFile::exists(QFileInfo(rootCopy()).path()));
    }

    void tamperedDownloadIsRefusedAndNothingWritten()
    {
        // Read before the content changes, so the release keeps the old digest while the server
        // now sends other bytes.
        const PublishedRelease release = latest();
        _server.control(QStringLiteral("POST"), QStringLiteral("set-release"),
                        {{"platform", "linux"}, {"content", "evil"}});
        // The full text is compared, including the 4 bytes of "evil" and both digests in upper
        // case.
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable(QStringLiteral("AppUpdater: REFUSING — expected %1, got %2 for 4 bytes")
                                            .arg(release.sha256, sha("evil").toUpper())));
        const UpdateResult r = awaitTask(AppUpdater::downloadAndInstall(release));
        QCOMPARE(r.outcome, UpdateOutcome::hashMismatch);
        QCOMPARE(r.message, QStringLiteral("下载的文件校验不通过，出于安全考虑已中止更新。"));
        QCOMPARE(r.release, release);
        QVERIFY(updateDirs().isEmpty());
        QVERIFY(installerCall().isEmpty());
    }

    void downloadFailures_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        // A reply with an error status puts its code in the message; a connection that breaks off
        // has none and gets the advice to check the network.
        QTest::newRow("404") << QJsonObject{{"path", "/downloads/*"}, {"status", 404}}
                             << QStringLiteral("下载失败（HTTP 404）。");
        QTest::newRow("dropped") << QJsonObject{{"path", "/downloads/*"}, {"drop", true}}
                                 << QStringLiteral("下载失败。请检查网络后重试。");
    }
    void downloadFailures()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        // Fetched before the fault is set, although the fault only covers /downloads/ and would
        // leave the manifest readable.
        const PublishedRelease release = latest();
        _server.fault(fault);
        // A dropped connection also logs its reason, whose wording may vary and is matched
        // loosely.
        if (fault.contains("drop"))
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^AppUpdater: download failed — .+")));
        const UpdateResult r = awaitTask(AppUpdater::downloadAndInstall(release));
        QCOMPARE(r.outcome, UpdateOutcome::downloadFailed);
        QCOMPARE(r.message, message);
        QCOMPARE(r.release, release);
        QVERIFY(installerCall().isEmpty());
    }

    // Whatever happens after the digest test ends as a result with a message, never an error.
    void installerOutcomes_data()
    {
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<UpdateOutcome>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        // 100 is apt-get's own code for an error, and it has to reach both the message and the
        // log.
        QTest::newRow("apt fails") << "100"
                                   << "" << UpdateOutcome::installFailed
                                   << "更新未完成（代码 100）。可以从下载页手动安装。"
                                   << "AppUpdater: installer exited 100";
        // Ends without a normal exit code, so the message speaks of an installer that did not
        // finish and gives no number.
        QTest::newRow("installer killed")
            << "crash"
            << "" << UpdateOutcome::installFailed << "安装程序未正常结束。可以从下载页手动安装。"
            << "AppUpdater: the installer did not finish — ";
        QTest::newRow("no installer program")
            << "0"
            << "no-path" << UpdateOutcome::installFailed << "无法启动安装程序。可以从下载页手动安装。"
            << "AppUpdater: could not start the installer ";
        QTest::newRow("temporary directory missing")
            << "0"
            << "no-tmp" << UpdateOutcome::installFailed << "无法保存更新文件。可以从下载页手动安装。"
            << "AppUpdater: could not save the download — ";
        QTest::newRow("not a package") << "0"
                                       << "tar" << UpdateOutcome::installFailed
                                       << "此更新文件无法在本系统上自动安装。可以从下载页手动安装。"
                                       << "AppUpdater: cannot install this file here — ";
    }
    void installerOutcomes()
    {
        QFETCH(QString, exit);
        QFETCH(QString, setting);
        QFETCH(UpdateOutcome, outcome);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        // Has to come before latest(), so that the release already names the .tar.gz file.
        if (setting == QLatin1String("tar"))
            _server.control(QStringLiteral("POST"), QStringLiteral("set-release"),
                            {{"platform", "linux"}, {"filename", "tarvolix-vpn.tar.gz"}});
        const PublishedRelease release = latest();
        qputenv("TVX_STANDIN_EXIT", exit.toUtf8());
        // Rows without a setting reach the installer and need root; the others stop earlier and
        // run for any user.
        if (::geteuid() != 0 && setting.isEmpty())
            QSKIP("root's install step is tested as root");
        // The empty folder is never created, so the program named here cannot be started.
        if (setting == QLatin1String("no-path"))
            AppUpdater::setPrivilegedPlatformForTesting(rootStep(_scratch.filePath(QStringLiteral("empty/unshare"))));
        if (setting == QLatin1String("no-tmp")) {
            // A file where the temporary directory should be: nothing can be made inside it, not even by root.
            QFile blocker(_scratch.filePath(QStringLiteral("not-a-dir")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            // Set after the release is fetched; init points TMPDIR at a proper folder again for
            // the next row.
            qputenv("TMPDIR", blocker.fileName().toUtf8());
        }
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(logged)));
        const UpdateResult r = awaitTask(AppUpdater::downloadAndInstall(release));
        // Undoes the no-path row before any comparison can return. Without root the platform from
        // initTestCase could not start anyway.
        if (::geteuid() == 0)
            AppUpdater::setPrivilegedPlatformForTesting(rootStep(QStringLiteral("/usr/bin/unshare")));
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.message, message);
        QCOMPARE(r.release, release);
        QVERIFY(updateDirs().isEmpty()); // whatever the outcome
    }

    // macOS answers 0 once its installer application closes, installed or not: the user is told
    // the installer was opened, never that the update is in place.
    void openedInstallerIsNotReportedAsInstalled_data()
    {
        QTest::addColumn<QString>("exit");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<UpdateOutcome>("outcome");
        QTest::addColumn<QString>("message");
        // Exit code 0 gives installerOpened here, where the apt-get path reports installed for the
        // same code.
        QTest::newRow("opened, English")
            << "0"
            << "en" << UpdateOutcome::installerOpened
            << "The system installer has opened version 1.1.0. Once it has finished, reopen the app.";
        QTest::newRow("opened, Chinese") << "0"
                                         << "zh" << UpdateOutcome::installerOpened
                                         << "系统安装程序已打开 1.1.0 版。安装完成后请重新打开应用。";
        QTest::newRow("open fails") << "1"
                                    << "zh" << UpdateOutcome::installFailed
                                    << "更新未完成（代码 1）。可以从下载页手动安装。";
    }
    void openedInstallerIsNotReportedAsInstalled()
    {
        QFETCH(QString, exit);
        QFETCH(QString, locale);
        QFETCH(UpdateOutcome, outcome);
        QFETCH(QString, message);
        const PublishedRelease release = latest();
        qputenv("TVX_STANDIN_EXIT", exit.toUtf8());
        // Each row sets its own locale, and the last row leaves Chinese in place for the tests
        // that follow.
        MyAppState::instance()->setLocale(locale);
        // Replaces the platform's choice of installer with the macOS one, so its handling can be
        // tested on Linux; the empty value below brings the default back before the comparisons.
        AppUpdater::setInstallerForTesting(&DesktopPlatform::macosOpenInstaller);
        if (outcome == UpdateOutcome::installFailed)
            QTest::ignoreMessage(QtDebugMsg, "AppUpdater: installer exited 1");
        const UpdateResult r = awaitTask(AppUpdater::downloadAndInstall(release));
        AppUpdater::setInstallerForTesting({});
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.message, message);
        const QStringList call = installerCall();
        // Only -W and the path: with no third argument the script adds no digest line.
        QCOMPARE(call.size(), 2);
        QCOMPARE(call.first(), QStringLiteral("-W"));
        // The folder's name changes with each run, so only the file name is checked; it is the one
        // the release was published under.
        QVERIFY(call.last().endsWith(QLatin1String("/tarvolix-vpn_1.1.0_amd64.deb")));
    }

    void linuxInstallCommands()
    {
        using DesktopPlatform::linuxPackageInstaller;
        // The file does not exist: only the command is built here, and nothing is started.
        const QString deb = QStringLiteral("/tmp/tarvolix-update-x/tarvolix-vpn_2.0_amd64.deb");
        const DesktopPlatform::InstallerCommand root = linuxPackageInstaller(deb, true);
        QCOMPARE(root.program, QStringLiteral("/usr/bin/apt-get"));
        // As root, apt-get is called directly and no exit code means that the user cancelled.
        QCOMPARE(root.arguments, (QStringList{"install", "-y", deb}));
        QVERIFY(root.cancelledCodes.isEmpty());
        const DesktopPlatform::InstallerCommand user = linuxPackageInstaller(deb, false);
        QCOMPARE(user.program, QStringLiteral("/usr/bin/pkexec"));
        // Without root the same command goes through pkexec, with apt-get given by its full path
        // so that PATH plays no part in finding it.
        QCOMPARE(user.arguments, (QStringList{"/usr/bin/apt-get", "install", "-y", deb}));
        // pkexec exits with 126 when the user closes the password prompt, which is a choice and
        // not a failed install.
        QCOMPARE(user.cancelledCodes, QList<int>{126});
        // A file that is not a .deb gives a refusal text, which a caller has to look at before
        // using the program and arguments.
        QVERIFY(!linuxPackageInstaller(QStringLiteral("/tmp/x/setup.exe"), false).refusal.isEmpty());
    }

    void powershellCommandQuotesThePath()
    {
        // Inside single quotes PowerShell reads two quotes as one, so O'Brien has to become
        // O''Brien or the path would end early. -Wait with -PassThru makes the installer's exit
        // code available, and the outer exit hands it on as PowerShell's own.
        QCOMPARE(
            AppUpdater::powershellInstallCommand(QStringLiteral("C:\\Users\\O'Brien\\Temp\\Setup.exe")),
            QStringLiteral("exit (Start-Process -FilePath 'C:\\Users\\O''Brien\\Temp\\Setup.exe' "
                           "-ArgumentList '/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART' -Verb RunAs -Wait -PassThru "
                           "| Select-Object -ExpandProperty ExitCode)"));
    }

    void cleanupTestCase() { qputenv("PATH", _path); }
};

// Needs no display, but still creates the core application whose event loop the network requests
// and awaited tasks run on.
QTEST_GUILESS_MAIN(TestAppUpdater)
#include "tst_app_updater.moc"
