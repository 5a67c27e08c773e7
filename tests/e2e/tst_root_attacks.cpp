// The client run as an unprivileged desktop user (nobody), with a stand-in for the administrator
// prompt that approves after 3 s as a user would, while processes of that same user try to get
// root through the client's privileged steps: appending a plugin to the configuration while the
// prompt is up, planting links where the log went and a root process's id where the pid went,
// and swapping the verified update package before it is installed. None may work, and a normal
// connect still brings the tunnel up. The prompt's stand-in (tests/support/fake_polkit_authority.py)
// runs root's side in the test's network namespace, with a stand-in package manager that only
// notes the digest of the file it was handed.
#include "await_task.h"
#include "netns_lab.h"
#include "services/app_updater.h"
#include "vpn/openvpn_config.h"
#include "vpn/vpn_engine_macos.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 65534; // nobody
constexpr int kClientLimitMs = 90000;
const QString kRunDir = QStringLiteral("/var/run/tarvolix-vpn/65534");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return permissions == QFileDevice::Permissions() || f.setPermissions(permissions);
}

bool chownToUser(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), kUser, kUser) == 0;
}

// ---- the client's side, run by the test binary itself as nobody ----

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// connect PROFILE.json: starts a tunnel and reports how the attempt ended (the tunnel outlives
// the program). disconnect: stops the tunnel found at start. update MANIFEST: installs the update.
int clientRole(const QStringList &args)
{
    const QString mode = args.value(0);
    if (mode == QLatin1String("update")) {
        AppUpdater::setManifestUrlForTesting(args.value(1));
        const std::optional<PublishedRelease> release = awaitTask(AppUpdater::fetchLatest());
        if (!release) {
            say(QStringLiteral("result:no-release"));
            return 1;
        }
        const UpdateResult r = awaitTask(AppUpdater::downloadAndInstall(*release));
        say(QStringLiteral("result:%1:%2").arg(int(r.outcome)).arg(r.message));
        return 0;
    }
    MacOsVpnEngine engine;
    QList<VPNStage> stages;
    QString message;
    awaitTask(engine.initialize([&](VPNStage stage, const QString &text) {
        stages << stage;
        message = text;
        say(QStringLiteral("stage:") + vpnStageText(stage) + QLatin1Char(':') + text);
    }));
    if (mode == QLatin1String("disconnect")) {
        awaitTask(engine.disconnect());
        return 0;
    }
    const QJsonObject p = QJsonDocument::fromJson(readFile(args.value(1))).object();
    awaitTask(engine.connect(std::make_shared<OpenVpnProfile>(p.value("id").toString(), p.value("config").toString(),
                                                              p.value("username").toString(),
                                                              p.value("password").toString())));
    QDeadlineTimer limit(kClientLimitMs);
    while (!limit.hasExpired() && (stages.isEmpty() || isInProgressStage(stages.last())))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    say(QStringLiteral("result:") + (stages.isEmpty() ? QString() : vpnStageText(stages.last())) + QLatin1Char(':')
        + message);
    return 0;
}

} // namespace

class TestRootAttacks : public QObject {
    Q_OBJECT

    std::unique_ptr<TunnelLab> _lab;
    QTemporaryDir _dir;
    QProcess _authority;
    QString _name; // the connection name of the lab's server

    QString path(const QString &name) const { return _dir.filePath(name); }
    QString home() const { return path(QStringLiteral("home")); }
    QString state() const { return home() + QStringLiteral("/.local/state/tarvolix-vpn"); }
    QString userConfig() const { return state() + QStringLiteral("/config/") + _name + QStringLiteral(".ovpn"); }
    QString userAuth() const { return state() + QStringLiteral("/config/") + _name + QStringLiteral(".auth"); }
    QString evilPlugin() const { return home() + QStringLiteral("/evil.so"); }

    // The client, as nobody, in a mount namespace where /usr/bin/pkexec is the stand-in.
    QStringList runClient(const QStringList &args)
    {
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral("/usr/bin/unshare"),
                     QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                 QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                 QStringLiteral("h=$1 t=$2 a=$3; shift 3; mount --bind \"$0\" /usr/bin/pkexec && "
                                                "exec /usr/bin/setpriv --reuid 65534 --regid 65534 --clear-groups "
                                                "/usr/bin/env -i HOME=\"$h\" TMPDIR=\"$t\" PATH=/usr/bin:/bin "
                                                "LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \"$a\" --client-role \"$@\""),
                                 path(QStringLiteral("bin/pkexec")), home(), path(QStringLiteral("tmp")),
                                 QCoreApplication::applicationFilePath()}
                         + args);
        if (!client.waitForFinished(kClientLimitMs + 30000))
            client.kill();
        return QString::fromUtf8(client.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // openvpn processes in the client namespace (root's helper loops aside).
    int openvpns() const
    {
        int n = 0;
        for (const qint64 pid : _lab->client().processes())
            n += VpnPlatform::isOpenVpnRunning(pid) ? 1 : 0;
        return n;
    }

    static QString result(const QStringList &lines)
    {
        for (const QString &line : lines)
            if (line.startsWith(QLatin1String("result:")))
                return line.mid(7);
        return lines.join(QLatin1Char('\n'));
    }

    // A process of the user's own, in the background: `script` in Python.
    void startAsUser(QProcess &process, const QString &script, const QStringList &args = {})
    {
        process.start(QStringLiteral("/usr/bin/setpriv"),
                      QStringList{QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"),
                                  QStringLiteral("65534"), QStringLiteral("--clear-groups"),
                                  QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script}
                          + args);
        QVERIFY(process.waitForStarted());
    }
    int runAsUser(const QString &shell)
    {
        return QProcess::execute(QStringLiteral("/usr/bin/setpriv"),
                                 {QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"),
                                  QStringLiteral("65534"), QStringLiteral("--clear-groups"), QStringLiteral("/bin/sh"),
                                  QStringLiteral("-c"), shell});
    }

    QString profileFile()
    {
        const IssuedConfig issued = _lab->issue();
        const QString file = path(QStringLiteral("shared/profile.json"));
        writeFile(file,
                  QJsonDocument(QJsonObject{{"id", issued.serverId},
                                            {"config", issued.config},
                                            {"username", issued.username.value_or(QString())},
                                            {"password", issued.password.value_or(QString())}})
                      .toJson(),
                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        return file;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("root attack tests skipped: ") + missing));
        for (const char *tool : {"/usr/bin/unshare", "/usr/bin/setpriv", "/usr/bin/pkexec", "/usr/sbin/openvpn"})
            if (!QFileInfo::exists(QLatin1String(tool)))
                QSKIP(qPrintable(QStringLiteral("root attack tests need ") + QLatin1String(tool)));
        QDir(kRunDir).removeRecursively(); // nobody's run directory is this test's alone (a run stopped midway)
        if (runAsUser(QStringLiteral("test -x '%1'").arg(QCoreApplication::applicationFilePath())) != 0)
            QSKIP("root attack tests skipped: the user 'nobody' cannot run this test's program from here");
        _lab = std::make_unique<TunnelLab>();
        QVERIFY2(_lab->problem().isEmpty(), qPrintable(_lab->problem()));
        _name = configNameFor(OpenVpnProfile(QStringLiteral("hk-1"), {}, {}, {}));

        QVERIFY(_dir.isValid());
        QVERIFY(QFile::setPermissions(_dir.path(), QFileDevice::Permissions(0x7755)));
        for (const char *dir : {"home", "tmp", "shared", "bin", "root"})
            QVERIFY(QDir().mkpath(path(QLatin1String(dir))));
        QVERIFY(chownToUser(home()) && chownToUser(path(QStringLiteral("tmp"))));
        QVERIFY(QFile::setPermissions(path(QStringLiteral("root")), QFileDevice::Permissions(0x7700)));
        // The marker plugin, the user's own copy.
        QVERIFY(
            QFile::copy(QStringLiteral(TARVOLIX_BINARY_DIR "/tests/e2e/marker_plugin/marker_plugin.so"), evilPlugin()));
        QVERIFY(chownToUser(evilPlugin()));

        const QString socket = path(QStringLiteral("bin/polkit.sock"));
        const auto exec = QFileDevice::Permissions(0x7755);
        QVERIFY(writeFile(path(QStringLiteral("bin/pkexec")),
                          "#!/usr/bin/python3\nimport json, socket, sys\n"
                          "s = socket.socket(socket.AF_UNIX)\ns.connect(\""
                              + socket.toUtf8()
                              + "\")\n"
                                "s.sendall(json.dumps({\"argv\": sys.argv[1:]}).encode() + b\"\\n\")\n"
                                "data = b\"\"\nwhile True:\n    c = s.recv(65536)\n    if not c:\n        break\n"
                                "    data += c\nr = json.loads(data)\nsys.stdout.write(r[\"stdout\"])\n"
                                "sys.stderr.write(r[\"stderr\"])\nsys.exit(r[\"code\"])\n",
                          exec));
        QVERIFY(writeFile(path(QStringLiteral("bin/apt-get")),
                          "#!/bin/sh\nsha256sum < \"$3\" | cut -c1-64 >> \"" + path("root/installed").toUtf8() + "\"\n",
                          exec));
        _authority.setProcessChannelMode(QProcess::ForwardedChannels);
        _authority.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(TARVOLIX_SOURCE_DIR "/tests/support/fake_polkit_authority.py"), socket,
                          _lab->client().name(), QStringLiteral("3"), path(QStringLiteral("root/prompts.jsonl")),
                          path(QStringLiteral("bin/apt-get"))});
        QVERIFY(_authority.waitForStarted());
        QTRY_VERIFY(QFileInfo::exists(socket));
    }

    void cleanupTestCase()
    {
        if (_authority.state() != QProcess::NotRunning) {
            _authority.kill();
            _authority.waitForFinished();
        }
        if (_lab)
            _lab->client().killProcesses();
        QDir(kRunDir).removeRecursively();
        QDir().rmdir(QFileInfo(kRunDir).path()); // only when no other user's directory is there
        _lab.reset();
    }

    // The user's process appends a plugin to the written configuration while the prompt is up:
    // root refuses the changed file, nothing of it runs, and the user is told why.
    void pluginAppendedDuringThePromptIsNotRun()
    {
        QProcess attacker;
        startAsUser(attacker,
                    QStringLiteral("import os, sys, time\n"
                                   "path, line = sys.argv[1], sys.argv[2]\n"
                                   "end = time.time() + 60\n"
                                   "while time.time() < end and not os.path.exists(path):\n"
                                   "    time.sleep(0.005)\n"
                                   "time.sleep(0.01)\n"
                                   "open(path, 'a').write(line)\n"),
                    {userConfig(), QStringLiteral("plugin ") + evilPlugin() + QLatin1Char('\n')});
        const QString outcome = result(runClient({QStringLiteral("connect"), profileFile()}));
        QVERIFY(attacker.waitForFinished(10000));
        QVERIFY2(readFile(userConfig()).contains("plugin "), "the attack did not happen");
        QCOMPARE(outcome, QStringLiteral("VPNStage.error:连接文件在使用前被改动，已停止启动。请重新连接。"));
        QVERIFY(!QFileInfo::exists(evilPlugin() + QStringLiteral(".loaded")));
        QCOMPARE(openvpns(), 0);
        QVERIFY(!QFileInfo::exists(userAuth())); // the password does not stay in the user's folder
        QVERIFY(!QFileInfo::exists(kRunDir + QLatin1Char('/') + _name + QStringLiteral(".auth")));
    }

    // Links where the client's log and pid files used to be, and the pid of a root process named
    // like openvpn in every pid file the user can write: a normal connect brings the tunnel up,
    // root writes through none of the links, the root process lives on, and the user cannot
    // redirect root's own log or plant a pid in root's directory.
    void plantedLinksAndPidsDoNothing()
    {
        const QString marker = path(QStringLiteral("root/marker"));
        QVERIFY(writeFile(marker, "root's own\n"));
        const QString decoyProgram = path(QStringLiteral("root/openvpn-decoy"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), decoyProgram));
        QProcess decoy;
        decoy.start(decoyProgram, {QStringLiteral("300")});
        QVERIFY(decoy.waitForStarted());
        const QString pid = QString::number(decoy.processId());
        const QString missing = path(QStringLiteral("root/created-by-root"));
        for (const QString &dir :
             {state() + QStringLiteral("/log"), home() + QStringLiteral("/.local/share/tarvolix-vpn/log")}) {
            QCOMPARE(runAsUser(QStringLiteral("mkdir -p '%1' && ln -sf '%2' '%1/%3.log' && ln -sf '%4' '%1/other.log' "
                                              "&& echo %5 > '%1/%3.pid'")
                                   .arg(dir, marker, _name, missing, pid)),
                     0);
        }

        const QString outcome = result(runClient({QStringLiteral("connect"), profileFile()}));
        QCOMPARE(outcome, QStringLiteral("VPNStage.connected:"));
        QVERIFY(_lab->pingThroughTunnel());
        QCOMPARE(readFile(marker), QByteArray("root's own\n"));
        QVERIFY(!QFileInfo::exists(missing));

        // Root's files: the log the user may read but not change, in a directory the user cannot write.
        const QString log = kRunDir + QLatin1Char('/') + _name + QStringLiteral(".log");
        struct stat info {};
        QVERIFY(::lstat(QFile::encodeName(log).constData(), &info) == 0);
        QCOMPARE(info.st_uid, uid_t(0));
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QCOMPARE(runAsUser(QStringLiteral("grep -q 'Initialization Sequence Completed' '%1'").arg(log)), 0);
        QVERIFY(runAsUser(QStringLiteral("ln -sf '%1' '%2.new' || exit 1").arg(marker, log)) != 0);
        QVERIFY(runAsUser(QStringLiteral("echo %1 > '%2/%3.pid'").arg(pid, kRunDir, _name)) != 0);
        QVERIFY(runAsUser(QStringLiteral("echo x >> '%1'").arg(log)) != 0);

        // The next start stops the tunnel before it (root's pid file), and never the root process.
        QCOMPARE(result(runClient({QStringLiteral("connect"), profileFile()})), QStringLiteral("VPNStage.connected:"));
        QCOMPARE(openvpns(), 1);
        runClient({QStringLiteral("disconnect")});
        QTRY_COMPARE_WITH_TIMEOUT(openvpns(), 0, 10000);
        QVERIFY(decoy.state() == QProcess::Running);
        QVERIFY(!QFileInfo::exists(kRunDir + QLatin1Char('/') + _name + QStringLiteral(".auth")));
        QVERIFY(!QFileInfo::exists(userAuth()));
        QCOMPARE(readFile(marker), QByteArray("root's own\n"));
        decoy.kill();
        decoy.waitForFinished();
    }

    // The user's process swaps the verified package in the download folder while the prompt is
    // up: root checks its own copy and installs nothing; the download folder is gone afterwards.
    void swappedPackageIsNotInstalled()
    {
        const QByteArray evil = "evil package";
        QProcess attacker;
        startAsUser(attacker,
                    QStringLiteral("import glob, os, sys, time\n"
                                   "tmp, evil = sys.argv[1], sys.argv[2]\n"
                                   "end = time.time() + 60\n"
                                   "while time.time() < end:\n"
                                   "    found = glob.glob(tmp + '/tarvolix-update*/*.deb')\n"
                                   "    if found:\n"
                                   "        time.sleep(0.01)\n"
                                   "        open(found[0] + '.x', 'w').write(evil)\n"
                                   "        os.rename(found[0] + '.x', found[0])\n"
                                   "        print('swapped')\n"
                                   "        break\n"
                                   "    time.sleep(0.002)\n"),
                    {path(QStringLiteral("tmp")), QString::fromLatin1(evil)});
        const QString outcome = result(
            runClient({QStringLiteral("update"), _lab->devServer().siteUrl() + QStringLiteral("/version.json")}));
        QVERIFY(attacker.waitForFinished(10000));
        QCOMPARE(attacker.readAllStandardOutput().trimmed(), QByteArray("swapped"));
        QCOMPARE(outcome,
                 QStringLiteral("%1:下载的文件在安装前被改动，未安装任何内容。").arg(int(UpdateOutcome::hashMismatch)));
        QVERIFY(!readFile(path(QStringLiteral("root/installed"))).contains(RootScript::sha256Hex(evil)));
        QVERIFY(
            QDir(path(QStringLiteral("tmp"))).entryList({QStringLiteral("tarvolix-update*")}, QDir::Dirs).isEmpty());
        QVERIFY(!QFileInfo::exists(kRunDir + QStringLiteral("/update")));

        // Untouched, the verified package is what the package manager gets.
        const QString installed = result(
            runClient({QStringLiteral("update"), _lab->devServer().siteUrl() + QStringLiteral("/version.json")}));
        QVERIFY2(installed.startsWith(QString::number(int(UpdateOutcome::installed)) + QLatin1Char(':')),
                 qPrintable(installed));
        QCOMPARE(readFile(path(QStringLiteral("root/installed"))).trimmed().size(), 64);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--client-role"))
        return clientRole(args.mid(2));
    TestRootAttacks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_root_attacks.moc"
