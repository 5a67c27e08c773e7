#include "l10n/my_app_state.h"
#include "platform/vpn_platform.h"
#include "vpn/vpn_engine_macos.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a shell command the way the privileged runner does; the exit code.
int runShell(const QString &command, const QString &runBase = {})
{
    QProcess sh;
    if (!runBase.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TVX_RUN_BASE"), runBase);
        sh.setProcessEnvironment(env);
    }
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!sh.waitForFinished(20000))
        return -1;
    return sh.exitCode();
}

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing; kill() only reports whether the process could be signalled.
    return ::kill(pid_t(pid), 0) == 0;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mode bits and owner of a path itself.
struct Stat {
    bool exists = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
Stat statOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, mode_t(info.st_mode & 07777), info.st_uid, info.st_gid};
}

// A user's side and a run base for root's script: the user's files in `user/`, root's under `run/`.
struct RootScene {
    QTemporaryDir dir;
    QString user() const { return dir.filePath(QStringLiteral("user")); }
    QString runBase() const { return dir.filePath(QStringLiteral("run")); }
    QString runDir() const { return runBase() + QStringLiteral("/0"); }
    bool valid() { return dir.isValid() && QDir().mkpath(user()); }

    // A connect request for `config` and `auth` as the client builds them, written to the user's side.
    ConnectRequest request(const QByteArray &config, const QByteArray &auth, const QString &openvpn) const
    {
        ConnectRequest r;
        r.uid = 0;
        r.name = QStringLiteral("tarvolix-t");
        r.openvpnPath = openvpn;
        r.configPath = user() + QStringLiteral("/tarvolix-t.ovpn");
        r.configSha256 = OpenVpnMacInstall::sha256Hex(config);
        r.authPath = user() + QStringLiteral("/tarvolix-t.auth");
        r.authSha256 = OpenVpnMacInstall::sha256Hex(auth);
        if (!writeFile(r.configPath, config) || !writeFile(r.authPath, auth))
            r.uid = -1;
        return r;
    }
    int run(const QStringList &arguments) const
    {
        return runShell(OpenVpnMacInstall::shellCommand(arguments), runBase());
    }
};

} // namespace

class TestOpenVpnCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shellWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        // Quotes are added even where the text does not need them.
        QTest::newRow("plain") << "/usr/sbin/openvpn"
                               << "'/usr/sbin/openvpn'";
        QTest::newRow("blank") << "/Users/a/Library/Application Support/x"
                               << "'/Users/a/Library/Application Support/x'";
        // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote is
        // added and the word is opened again: o'b becomes 'o'\''b'.
        QTest::newRow("single quote") << "/Users/o'brien/x"
                                      << "'/Users/o'\\''brien/x'";
        // Neither character has a meaning inside single quotes, so doubling the backslash would
        // change the text.
        QTest::newRow("backslash and double quote untouched") << "a\\b\"c"
                                                              << "'a\\b\"c'";
        // Inside single quotes the shell does not expand these, so the command in the text is not
        // run.
        QTest::newRow("dollar and backtick") << "$(rm) `x`"
                                             << "'$(rm) `x`'";
    }
    void shellWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QCOMPARE(OpenVpnMacInstall::_q(text), word);
        // What the shell makes of the word is the text itself.
        QProcess sh;
        // printf %s adds no line break, so the output can be compared with the text exactly. A
        // word that fell apart at a blank would lose the blank here.
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + word});
        QVERIFY(sh.waitForFinished(5000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), text);
    }

    void appleScriptEscapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "ls -l"
                               << "ls -l";
        QTest::newRow("double quote") << "a\"b"
                                      << "a\\\"b";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\\\b";
        // The order counts. The input \" becomes \\\" when backslashes are doubled first. With
        // quotes first, the backslash added for the quote would be doubled too, and the bare quote
        // left over would end the script string.
        QTest::newRow("backslash before quote: backslashes first") << "\\\""
                                                                   << "\\\\\\\"";
        // This is a word as _q() builds it: only its backslash is doubled, the single quotes stay.
        QTest::newRow("shell quote of an apostrophe") << "'o'\\''b'"
                                                      << "'o'\\\\''b'";
    }
    void appleScriptEscapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(OpenVpnMacInstall::_appleScript(text), escaped);
    }

    // Root's script gets its arguments as words of their own: each quoted once in the shell
    // command, and the whole escaped once more for AppleScript.
    void connectCommandText()
    {
        ConnectRequest r;
        r.uid = 501;
        r.name = QStringLiteral("tarvolix-hk");
        r.openvpnPath = QStringLiteral("/opt/homebrew/sbin/openvpn");
        r.configPath =
            QStringLiteral("/Users/o'brien/Library/Application Support/tarvolix-vpn/config/tarvolix-hk.ovpn");
        r.configSha256 = QByteArray(64, 'a');
        r.authPath = QStringLiteral("/Users/o'brien/Library/Application Support/tarvolix-vpn/config/tarvolix-hk.auth");
        r.authSha256 = QByteArray(64, 'b');
        r.extraFiles = {{QStringLiteral("rules"), QStringLiteral("/x/r \"1\""), QByteArray(64, 'c')}};
        const QStringList arguments = OpenVpnMacInstall::connectArguments(r);
        QCOMPARE(arguments,
                 (QStringList{"connect", "501", "tarvolix-hk", r.openvpnPath, r.configPath, QString(64, 'a'),
                              r.authPath, QString(64, 'b'), "file", "rules", "/x/r \"1\"", QString(64, 'c')}));
        const QString shell = OpenVpnMacInstall::shellCommand(arguments);
        QCOMPARE(shell,
                 QStringLiteral("/bin/sh -c ") + OpenVpnMacInstall::_q(OpenVpnMacInstall::rootScript())
                     + QStringLiteral(" tarvolix-vpn-privileged 'connect' '501' 'tarvolix-hk' "
                                      "'/opt/homebrew/sbin/openvpn' '/Users/o'\\''brien/Library/Application "
                                      "Support/tarvolix-vpn/config/tarvolix-hk.ovpn' '")
                     + QString(64, 'a')
                     + QStringLiteral("' '/Users/o'\\''brien/Library/Application "
                                      "Support/tarvolix-vpn/config/tarvolix-hk.auth' '")
                     + QString(64, 'b') + QStringLiteral("' 'file' 'rules' '/x/r \"1\"' '") + QString(64, 'c')
                     + QStringLiteral("'"));
        QCOMPARE(OpenVpnMacInstall::connectCommand(r),
                 QStringLiteral("do shell script \"") + OpenVpnMacInstall::_appleScript(shell)
                     + QStringLiteral("\" with administrator privileges"));
        // What the shell hands the script is each argument unchanged.
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("/bin/sh -c 'printf \"%s\\n\" \"$@\"' x ")
                      + shell.mid(shell.indexOf(QStringLiteral(" 'connect'")) + 1)});
        QVERIFY(sh.waitForFinished(5000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), arguments.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // The options that no profile can override follow the configuration on openvpn's command line.
        QVERIFY(OpenVpnMacInstall::rootScript().contains(QStringLiteral("\"$openvpn\" --config \"$ovpn\" ")
                                                         + OpenVpnMacInstall::openVpnOptions().join(QLatin1Char(' '))));
        QCOMPARE(OpenVpnMacInstall::disconnectArguments(501, QStringLiteral("tarvolix-hk")),
                 (QStringList{"disconnect", "501", "tarvolix-hk"}));
    }

    void apostropheInHomeIsQuotedTwice()
    {
        const QString text = OpenVpnMacInstall::administratorScript(
            OpenVpnMacInstall::shellCommand({QStringLiteral("/Users/o'brien/x.ovpn")}));
        QVERIFY(text.endsWith(QStringLiteral(" '/Users/o'\\\\''brien/x.ovpn'\" with administrator privileges")));
    }

    // Root's script refuses, with its own exit code and before openvpn runs, everything that is
    // not what the client built or that would make root read or write through the user's files.
    void rootScriptRefuses_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("config changed after the digest") << "config" << int(RootExit::changedFile);
        QTest::newRow("credentials changed after the digest") << "auth" << int(RootExit::changedFile);
        QTest::newRow("config replaced by a link") << "link" << int(RootExit::changedFile);
        QTest::newRow("extra file changed") << "extra" << int(RootExit::changedFile);
        QTest::newRow("run base is a link") << "base link" << int(RootExit::unsafeRunDirectory);
        QTest::newRow("run base owned by a user") << "base owner" << int(RootExit::unsafeRunDirectory);
        QTest::newRow("user's run directory is a link") << "dir link" << int(RootExit::unsafeRunDirectory);
        QTest::newRow("a parent anyone may write to") << "open parent" << int(RootExit::unsafeRunDirectory);
        QTest::newRow("openvpn of the user's choosing") << "openvpn" << int(RootExit::openvpnNotAllowed);
        QTest::newRow("a name that leaves the directory") << "name" << int(RootExit::badArguments);
    }
    void rootScriptRefuses()
    {
        if (::geteuid() != 0)
            QSKIP("root's script is tested as root");
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        RootScene scene;
        QVERIFY(scene.valid());
        const QByteArray config = "client\ndev tun\n";
        ConnectRequest r = scene.request(config, "user\npw\n", QStringLiteral("/usr/sbin/openvpn"));
        QVERIFY(r.uid == 0);
        const QString outside = scene.dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        if (fault == QLatin1String("config"))
            QVERIFY(writeFile(r.configPath, config + "plugin /tmp/evil.so\n"));
        if (fault == QLatin1String("auth"))
            QVERIFY(writeFile(r.authPath, "other\npw\n"));
        if (fault == QLatin1String("link")) {
            QVERIFY(writeFile(outside + QStringLiteral("/c"), config + "plugin /tmp/evil.so\n"));
            QFile::remove(r.configPath);
            QVERIFY(QFile::link(outside + QStringLiteral("/c"), r.configPath));
        }
        if (fault == QLatin1String("extra")) {
            QVERIFY(writeFile(scene.user() + QStringLiteral("/x"), "changed"));
            r.extraFiles = {
                {QStringLiteral("rules"), scene.user() + QStringLiteral("/x"), OpenVpnMacInstall::sha256Hex("built")}};
        }
        if (fault == QLatin1String("base link"))
            QVERIFY(QFile::link(outside, scene.runBase()));
        if (fault == QLatin1String("base owner")) {
            QVERIFY(QDir().mkpath(scene.runBase()));
            QVERIFY(::chown(QFile::encodeName(scene.runBase()).constData(), 65534, 65534) == 0);
        }
        if (fault == QLatin1String("dir link")) {
            QVERIFY(QDir().mkpath(scene.runBase()));
            QVERIFY(QFile::link(outside, scene.runDir()));
        }
        if (fault == QLatin1String("open parent"))
            QVERIFY(::chmod(QFile::encodeName(scene.dir.path()).constData(), 0777) == 0);
        if (fault == QLatin1String("openvpn")) {
            r.openvpnPath = scene.user() + QStringLiteral("/openvpn");
            QVERIFY(QFile::copy(QStringLiteral("/bin/true"), r.openvpnPath));
        }
        if (fault == QLatin1String("name"))
            r.name = QStringLiteral("tarvolix-../../x");

        QCOMPARE(scene.run(OpenVpnMacInstall::connectArguments(r)), exitCode);
        // Nothing to run on and nothing of the user's left with root.
        QVERIFY(!QFile::exists(scene.runDir() + QStringLiteral("/tarvolix-t.log")));
        QVERIFY(!QFile::exists(scene.runDir() + QStringLiteral("/tarvolix-t.auth")));
        QVERIFY(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size() <= 1);
        if (fault == QLatin1String("base owner"))
            QVERIFY(!QFile::exists(scene.runDir()));
        ::chmod(QFile::encodeName(scene.dir.path()).constData(), 0700);
    }

    // The checked copies are what openvpn runs on; root makes the log the client reads (the
    // user's group may read it, nobody else may change it). A start that fails keeps no copy,
    // and openvpn's own start errors come back on the script's output and in the log.
    void rootScriptStartsOnCheckedCopies()
    {
        if (::geteuid() != 0)
            QSKIP("root's script is tested as root");
        const QString openvpn = QStringLiteral("/usr/sbin/openvpn");
        if (!QFileInfo::exists(openvpn))
            QSKIP("no /usr/sbin/openvpn");
        RootScene scene;
        QVERIFY(scene.valid());
        const QString dir = scene.runDir();

        const ConnectRequest refused = scene.request("client\nverb 3\n", "user\npw\n", openvpn);
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TVX_RUN_BASE"), scene.runBase());
        sh.setProcessEnvironment(env);
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), OpenVpnMacInstall::shellCommand(OpenVpnMacInstall::connectArguments(refused))});
        QVERIFY(sh.waitForFinished(20000));
        QCOMPARE(sh.exitCode(), int(RootExit::openvpnFailed));
        QVERIFY(sh.readAllStandardError().contains("openvpn exited"));
        QVERIFY(readFile(dir + QStringLiteral("/tarvolix-t.log")).contains("Options error"));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/tarvolix-t.ovpn")));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/tarvolix-t.auth")));

        // A tunnel to a loopback port nobody answers on, through the null device: openvpn runs.
        const QString key = scene.dir.filePath(QStringLiteral("static.key"));
        QVERIFY(QProcess::execute(openvpn, {QStringLiteral("--genkey"), QStringLiteral("secret"), key}) == 0);
        QByteArray keyText;
        for (const QByteArray &line : readFile(key).split('\n'))
            if (!line.startsWith('#'))
                keyText += line + '\n';
        const QByteArray config = "dev null\nremote 127.0.0.1 9\nproto udp\nnobind\nverb 3\ncipher AES-256-CBC\n"
                                  "auth SHA256\n<secret>\n"
            + keyText + "</secret>\n";
        const ConnectRequest r = scene.request(config, "user\npw\n", openvpn);
        QCOMPARE(scene.run(OpenVpnMacInstall::connectArguments(r)), 0);
        const QByteArray pid = readFile(dir + QStringLiteral("/tarvolix-t.pid")).trimmed();
        QVERIFY(VpnPlatform::isOpenVpnRunning(pid.toLongLong()));
        QCOMPARE(readFile(dir + QStringLiteral("/tarvolix-t.ovpn")), config);
        QCOMPARE(readFile(dir + QStringLiteral("/tarvolix-t.auth")), QByteArray("user\npw\n"));
        const Stat base = statOf(scene.runBase()), run = statOf(dir), log = statOf(dir + "/tarvolix-t.log"),
                   pidFile = statOf(dir + "/tarvolix-t.pid"), copy = statOf(dir + "/tarvolix-t.ovpn"),
                   auth = statOf(dir + "/tarvolix-t.auth");
        QCOMPARE(base.uid, uid_t(0));
        QCOMPARE(base.mode, mode_t(0755));
        QCOMPARE(run.mode, mode_t(0750));
        QCOMPARE(log.mode, mode_t(0640));
        QCOMPARE(pidFile.mode, mode_t(0644));
        QCOMPARE(copy.mode, mode_t(0600));
        QCOMPARE(auth.mode, mode_t(0600));

        // The credentials go with the tunnel, however it ends.
        ::kill(pid_t(pid.toLongLong()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dir + QStringLiteral("/tarvolix-t.auth")), 10000);
    }

    // Run as the installed helper (polkit keeps its grant a while, so others may call it), the
    // script starts nothing without root's own profile checker.
    void installedHelperNeedsItsChecker()
    {
        if (::geteuid() != 0)
            QSKIP("root's script is tested as root");
        if (QFileInfo::exists(QStringLiteral("/usr/libexec/tarvolix-vpn/profile-check")))
            QSKIP("the package is installed here");
        RootScene scene;
        QVERIFY(scene.valid());
        const ConnectRequest r = scene.request("client\ndev tun\n", "user\npw\n", QStringLiteral("/usr/sbin/openvpn"));
        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TVX_RUN_BASE"), scene.runBase());
        sh.setProcessEnvironment(env);
        sh.start(QStringLiteral("/bin/sh"),
                 QStringList{QStringLiteral("-c"), OpenVpnMacInstall::rootScript(),
                             QStringLiteral("/usr/libexec/tarvolix-vpn/privileged")}
                     + OpenVpnMacInstall::connectArguments(r));
        QVERIFY(sh.waitForFinished(20000));
        QCOMPARE(sh.exitCode(), int(RootExit::changedFile));
        QVERIFY(sh.readAllStandardError().contains("no profile checker"));
        QVERIFY(!QFile::exists(scene.runDir() + QStringLiteral("/tarvolix-t.log")));
        QVERIFY(!QFile::exists(scene.runDir() + QStringLiteral("/tarvolix-t.auth")));
    }

    // Disconnect stops only the openvpn that root's own pid file names, and always succeeds;
    // forget removes root's copies of the credentials.
    void stopCommandSparesOtherPrograms()
    {
        if (::geteuid() != 0)
            QSKIP("root's script is tested as root");
        RootScene scene;
        QVERIFY(scene.valid());
        const QString openvpn = scene.user() + QStringLiteral("/openvpn");
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), openvpn));
        QProcess namedOpenvpn, other;
        namedOpenvpn.start(openvpn, {QStringLiteral("60")});
        other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(namedOpenvpn.waitForStarted() && other.waitForStarted());
        const QStringList disconnect = OpenVpnMacInstall::disconnectArguments(0, QStringLiteral("tarvolix-a"));
        QCOMPARE(scene.run(disconnect), 0); // creates the run directory, nothing to stop
        const QString pidFile = scene.runDir() + QStringLiteral("/tarvolix-a.pid");
        QVERIFY(writeFile(scene.runDir() + QStringLiteral("/tarvolix-a.auth"), "user\npw\n"));
        QVERIFY(writeFile(pidFile, ""));
        QCOMPARE(scene.run(disconnect), 0);
        QVERIFY(!QFile::exists(scene.runDir() + QStringLiteral("/tarvolix-a.auth")));
        QVERIFY(writeFile(pidFile, QByteArray::number(other.processId()) + '\n'));
        QCOMPARE(scene.run(disconnect), 0);
        QVERIFY(alive(other.processId()));
        QVERIFY(writeFile(pidFile, QByteArray::number(namedOpenvpn.processId()) + '\n'));
        QCOMPARE(scene.run(disconnect), 0);
        QVERIFY(namedOpenvpn.waitForFinished(5000));

        QVERIFY(writeFile(scene.runDir() + QStringLiteral("/tarvolix-b.auth"), "user\npw\n"));
        QCOMPARE(scene.run(OpenVpnMacInstall::forgetArguments(0)), 0);
        QVERIFY(QDir(scene.runDir()).entryList({QStringLiteral("*.auth")}, QDir::Files).isEmpty());
        QVERIFY(alive(other.processId()));
        other.kill();
        other.waitForFinished();
    }

    // An update package swapped after the client checked it is never installed: root checks its
    // own copy, and the copy's folder goes whatever the outcome.
    void installRefusesAChangedPackage()
    {
        if (::geteuid() != 0)
            QSKIP("root's script is tested as root");
        RootScene scene;
        QVERIFY(scene.valid());
        const QString package = scene.user() + QStringLiteral("/tarvolix-vpn_9.9.9_amd64.deb");
        QVERIFY(writeFile(package, "swapped"));
        QCOMPARE(scene.run(OpenVpnMacInstall::installArguments(0, package, OpenVpnMacInstall::sha256Hex("checked"))),
                 int(RootExit::changedFile));
        QVERIFY(!QFile::exists(scene.runDir() + QStringLiteral("/update")));
        QCOMPARE(scene.run(OpenVpnMacInstall::installArguments(0, scene.user() + QStringLiteral("/x.sh"),
                                                               OpenVpnMacInstall::sha256Hex("swapped"))),
                 int(RootExit::badArguments));
    }

    void findTakesTheFirstCandidateAndNeedsHome()
    {
        QTemporaryDir dir;
        const QStringList candidates = {dir.filePath("a/openvpn"), dir.filePath("b/openvpn"), dir.filePath("c/openvpn"),
                                        dir.filePath("d/openvpn")};
        for (const int i : {1, 2}) {
            QVERIFY(QDir().mkpath(QFileInfo(candidates[i]).path()));
            QFile f(candidates[i]);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        VpnPlatform platform = VpnPlatform::forMacOs();
        platform.openvpnCandidates = candidates;
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/Users/a");
        const std::optional<OpenVpnMacInstall> found = OpenVpnMacInstall::find(platform);
        QVERIFY(found);
        QCOMPARE(found->openvpnPath, candidates[1]);
        QCOMPARE(found->configDir, QStringLiteral("/Users/a/Library/Application Support/tarvolix-vpn/config"));
        // openvpn's log and pid files are root's, one directory per user id.
        QCOMPARE(found->logDir, QStringLiteral("/var/run/tarvolix-vpn/") + QString::number(::getuid()));
        qputenv("HOME", "");
        QVERIFY(!OpenVpnMacInstall::find(platform));
        qunsetenv("HOME");
        QVERIFY(!OpenVpnMacInstall::find(platform));
        qputenv("HOME", "/home/a");
        platform.openvpnCandidates = {dir.filePath("none")};
        QVERIFY(!OpenVpnMacInstall::find(platform));
        qputenv("HOME", home);
    }

    void linuxPaths()
    {
        QCOMPARE(VpnPlatform::forLinux({}, false, {}).supportDir(QStringLiteral("/home/a")),
                 QStringLiteral("/home/a/.local/state/tarvolix-vpn"));
        QCOMPARE(VpnPlatform::forLinux({}, false, QStringLiteral("/state")).supportDir(QStringLiteral("/home/a")),
                 QStringLiteral("/state/tarvolix-vpn"));
        QCOMPARE(VpnPlatform::forLinux({}, false, QStringLiteral("rel")).supportDir(QStringLiteral("/home/a")),
                 QStringLiteral("/home/a/.local/state/tarvolix-vpn"));
        QCOMPARE(VpnPlatform::forLinux({}, true, {}).openvpnCandidates.first(), QStringLiteral("/usr/sbin/openvpn"));
    }

    // Every program by its absolute path; the installed helper only when root alone can change it.
    void privilegedCommands_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("prefix");
        QTest::addColumn<QString>("helper"); // "": none; "root": a root-owned one; "user": the user's
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("tool");
        const QStringList args = {"disconnect", "501", "tarvolix-a"};
        const QStringList script = QStringList{"-c", OpenVpnMacInstall::rootScript(), "tarvolix-vpn-privileged"} + args;
        QTest::newRow("macOS") << int(ElevationStyle::appleScript) << QStringList{} << ""
                               << "/usr/bin/osascript"
                               << QStringList{"-e", OpenVpnMacInstall::disconnectCommand(501, "tarvolix-a")}
                               << "osascript";
        QTest::newRow("polkit from a build tree") << int(ElevationStyle::pkexec) << QStringList{} << ""
                                                  << "/usr/bin/pkexec" << QStringList{"/bin/sh"} + script << "pkexec";
        QTest::newRow("polkit helper") << int(ElevationStyle::pkexec) << QStringList{} << "root"
                                       << "/usr/bin/pkexec" << QStringList{"HELPER"} + args << "pkexec";
        QTest::newRow("polkit helper the user could change")
            << int(ElevationStyle::pkexec) << QStringList{} << "user"
            << "/usr/bin/pkexec" << QStringList{"/bin/sh"} + script << "pkexec";
        QTest::newRow("root") << int(ElevationStyle::rootShell) << QStringList{} << ""
                              << "/bin/sh" << script << "sh";
        QTest::newRow("root in a namespace")
            << int(ElevationStyle::rootShell) << QStringList{"ip", "netns", "exec", "n"} << ""
            << "ip" << QStringList{"netns", "exec", "n", "/bin/sh"} + script << "sh";
    }
    void privilegedCommands()
    {
        QFETCH(int, style);
        QFETCH(QStringList, prefix);
        QFETCH(QString, helper);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, tool);
        VpnPlatform platform = ElevationStyle(style) == ElevationStyle::appleScript
            ? VpnPlatform::forMacOs()
            : VpnPlatform::forLinux({}, false, {});
        platform.elevation = ElevationStyle(style);
        platform.commandPrefix = prefix;
        QTemporaryDir dir;
        platform.helperPath = dir.filePath(QStringLiteral("privileged"));
        if (!helper.isEmpty()) {
            if (::geteuid() != 0)
                QSKIP("a root-owned helper needs root");
            QVERIFY(
                QFile::copy(QStringLiteral(TARVOLIX_SOURCE_DIR "/packaging/linux/privileged/tarvolix-vpn-privileged"),
                            platform.helperPath));
            if (helper == QLatin1String("user"))
                QVERIFY(::chown(QFile::encodeName(platform.helperPath).constData(), 65534, 65534) == 0);
        }
        arguments.replaceInStrings(QStringLiteral("HELPER"), platform.helperPath);
        const PrivilegedCommand command = OpenVpnMacInstall::privileged(platform, {"disconnect", "501", "tarvolix-a"});
        QCOMPARE(command.program, program);
        QCOMPARE(command.arguments, arguments);
        QCOMPARE(command.tool, tool);
        QCOMPARE(platform.showsPrompt(), platform.elevation != ElevationStyle::rootShell);
    }

    // The script's own exit code, also through osascript's wrapping of it.
    void rootExitCodes_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorOutput");
        QTest::addColumn<int>("rootExit"); // -1: none
        QTest::newRow("osascript wraps 4") << int(ElevationStyle::appleScript) << 1
                                           << "0:0: execution error: tarvolix-vpn-privileged: changed (4)" << 4;
        QTest::newRow("osascript cancel")
            << int(ElevationStyle::appleScript) << 1 << "0:0: execution error: User canceled. (-128)" << -1;
        QTest::newRow("pkexec passes 3 on") << int(ElevationStyle::pkexec) << 3 << "" << 3;
        QTest::newRow("root shell 6") << int(ElevationStyle::rootShell) << 6 << "" << 6;
        QTest::newRow("success") << int(ElevationStyle::rootShell) << 0 << "" << -1;
    }
    void rootExitCodes()
    {
        QFETCH(int, style);
        QFETCH(int, exitCode);
        QFETCH(QString, errorOutput);
        QFETCH(int, rootExit);
        VpnPlatform platform;
        platform.elevation = ElevationStyle(style);
        QCOMPARE(OpenVpnMacInstall::rootExitCode(platform, exitCode, errorOutput).value_or(-1), rootExit);
    }

    // Only the user's "no" counts as declined; a failed command or a missing program does not.
    void declinedPrompts_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorOutput");
        QTest::addColumn<bool>("declined");
        QTest::newRow("macOS cancel") << int(ElevationStyle::appleScript) << 1
                                      << "0:0: execution error: User canceled. (-128)" << true;
        QTest::newRow("macOS failed command")
            << int(ElevationStyle::appleScript) << 1 << "0:0: execution error: sh: x: not found (127)" << false;
        QTest::newRow("macOS syntax") << int(ElevationStyle::appleScript) << 1 << "0:0: syntax error: x (-2741)"
                                      << false;
        QTest::newRow("pkexec dismissed") << int(ElevationStyle::pkexec) << 126 << "" << true;
        QTest::newRow("pkexec not authorised") << int(ElevationStyle::pkexec) << 127 << "" << false;
        QTest::newRow("pkexec failed command") << int(ElevationStyle::pkexec) << 1 << "" << false;
        QTest::newRow("root failed command") << int(ElevationStyle::rootShell) << 127 << "(-128)" << false;
    }
    void declinedPrompts()
    {
        QFETCH(int, style);
        QFETCH(int, exitCode);
        QFETCH(QString, errorOutput);
        QFETCH(bool, declined);
        VpnPlatform platform;
        platform.elevation = ElevationStyle(style);
        QCOMPARE(platform.isDeclined(exitCode, errorOutput), declined);
        // pkexec's 127 (no agent, no authority, not authorised) is a case of its own.
        QCOMPARE(platform.isUnauthorised(exitCode), platform.elevation == ElevationStyle::pkexec && exitCode == 127);
    }

    void installTexts_data()
    {
        QTest::addColumn<QString>("osRelease"); // empty: macOS
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        // The opening that the rows with a known package manager share; the command follows it.
        const QString run = QStringLiteral("需要先安装 OpenVPN。在终端里运行：");
        QTest::newRow("macOS") << ""
                               << "zh" << run + "brew install openvpn";
        QTest::newRow("Debian") << "PRETTY_NAME=\"Debian GNU/Linux 12\"\nID=debian\n"
                                << "zh" << run + "sudo apt install openvpn";
        // The ID itself is not a known one, so the names in ID_LIKE decide, and these lead to apt.
        QTest::newRow("Ubuntu derivative") << "ID=pop\nID_LIKE=\"ubuntu debian\"\n"
                                           << "zh" << run + "sudo apt install openvpn";
        QTest::newRow("Fedora") << "ID=fedora\n"
                                << "zh" << run + "sudo dnf install openvpn";
        // The values may be in quotes and ID_LIKE may hold several names; one known name among
        // them is enough for dnf.
        QTest::newRow("Rocky") << "ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n"
                               << "zh" << run + "sudo dnf install openvpn";
        QTest::newRow("Arch") << "ID=arch\n"
                              << "zh" << run + "sudo pacman -S openvpn";
        QTest::newRow("openSUSE") << "ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n"
                                  << "zh" << run + "sudo zypper install openvpn";
        // Neither a known ID nor an ID_LIKE line, so the text names the package without guessing a
        // command.
        QTest::newRow("unknown") << "ID=nixos\n"
                                 << "zh"
                                 << QStringLiteral("需要先安装 OpenVPN。请用发行版的软件包管理器安装 openvpn 软件包。");
        QTest::newRow("macOS in English") << ""
                                          << "en"
                                          << "OpenVPN must be installed first. In Terminal, run: brew install openvpn";
    }
    void installTexts()
    {
        QFETCH(QString, osRelease);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        // Set before the text is asked for, because the text is made in the language that is
        // current at that moment.
        MyAppState::instance()->setLocale(locale);
        const VpnPlatform platform =
            osRelease.isEmpty() ? VpnPlatform::forMacOs() : VpnPlatform::forLinux(osRelease, false, {});
        QCOMPARE(MacOsVpnEngineText::installOpenVpn(platform), text);
        // The English row would otherwise leave its language behind for whatever runs next.
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
    }
};

// No window system is needed: the core application this macro creates is enough for QProcess.
QTEST_GUILESS_MAIN(TestOpenVpnCommands)
#include "tst_openvpn_commands.moc"
