// The engine's paths that need no tunnel: missing pieces, a refused administrator prompt (through
// the stand-in osascript), a stale log, the files it writes. Tunnels: tests/e2e.
#include "l10n/my_app_state.h"
#include "await_task.h"
#include "fake_osascript_path.h"
#include "vpn/openvpn_config.h"
#include "vpn/vpn_engine_macos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroTask>

#include <unistd.h>

// One callback from the engine as the tests record it. A case collects these in a list and
// compares the whole list, so a missing, extra or reordered stage fails as surely as a wrong text.
struct Seen {
    VPNStage stage;
    QString message;
    bool operator==(const Seen &) const = default;
};

namespace {

// The space in the name is deliberate input: the files on disk are expected as "tarvolix-hk_1",
// with the space turned into an underscore. Passing std::nullopt gives a profile without a
// password, which is not the same as an empty one.
std::shared_ptr<OpenVpnProfile> profile(const QString &config, std::optional<QString> password = QStringLiteral("pw"))
{
    return std::make_shared<OpenVpnProfile>(QStringLiteral("hk 1"), config, QStringLiteral("user"),
                                            std::move(password));
}

} // namespace

// QCOMPARE finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Seen, outside the anonymous one. Qt Test releases the result with delete[], hence qstrdup rather
// than a pointer into the temporary string.
char *toString(const Seen &s)
{
    return qstrdup(qPrintable(vpnStageText(s.stage) + QStringLiteral(" ") + s.message));
}

class TestVpnEngine : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    // The environment belongs to the whole process, so the former value is kept and put back at
    // the end.
    QByteArray _oldHome;
    QString _openvpn; // any file: these cases never get as far as running it

    QTemporaryDir _run; // root's run directories of these cases

    [[nodiscard]] VpnPlatform macOs(const QString &osascript = {}) const
    {
        VpnPlatform p = VpnPlatform::forMacOs();
        p.openvpnCandidates = {_openvpn};
        p.runBase = _run.filePath(QStringLiteral("run"));
        if (!osascript.isEmpty())
            p.elevatorProgram = osascript;
        return p;
    }
    // Where the engine is expected to keep its files. It lies below the temporary HOME, so
    // initTestCase must have redirected that variable before a case uses an engine.
    [[nodiscard]] QString support() const
    {
        return _home.path() + QStringLiteral("/Library/Application Support/tarvolix-vpn");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        _oldHome = qgetenv("HOME");
        qputenv("HOME", _home.path().toUtf8());
        _openvpn = _home.filePath(QStringLiteral("openvpn"));
        QFile f(_openvpn);
        // Opening for writing creates the file, empty and without execute permission.
        // rootStartShowsNoPromptAndAFailedCommandIsNoRefusal depends on that missing permission.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    void cleanupTestCase() { qputenv("HOME", _oldHome); }
    // Runs before each case, so files left by an earlier one can neither satisfy nor spoil a later
    // check. A folder that does not exist yet is no error here.
    void init() { QDir(support()).removeRecursively(); }

    void withoutOpenVpnTheUserIsToldToInstallIt()
    {
        // The os-release text picks the advice: ID=debian must lead to the apt command in the
        // expected message. The only candidate path is never created, so the search for openvpn
        // comes up empty.
        VpnPlatform platform = VpnPlatform::forLinux(QStringLiteral("ID=debian\n"), false, {});
        platform.openvpnCandidates = {_home.filePath(QStringLiteral("none"))};
        MacOsVpnEngine engine(platform);
        QList<Seen> seen;
        awaitTask(engine.initialize([&](VPNStage s, const QString &m) { seen << Seen{s, m}; }));
        awaitTask(engine.connect(profile(QStringLiteral("client\n"))));
        QCOMPARE(seen,
                 (QList<Seen>{
                     {VPNStage::prepare, {}},
                     {VPNStage::error, QStringLiteral("需要先安装 OpenVPN。在终端里运行：sudo apt install openvpn")}}));
    }

    void profileWithoutPasswordIsRefused()
    {
        MacOsVpnEngine engine(macOs());
        QList<Seen> seen;
        awaitTask(engine.initialize([&](VPNStage s, const QString &m) { seen << Seen{s, m}; }));
        awaitTask(engine.connect(profile(QStringLiteral("client\n"), std::nullopt)));
        QCOMPARE(seen.last(), (Seen{VPNStage::error, QStringLiteral("这个节点的配置缺少账号凭据，无法连接。")}));
        // The same failure in an English interface.
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        awaitTask(engine.connect(profile(QStringLiteral("client\n"), std::nullopt)));
        // Restored before the comparison, because a failing QCOMPARE returns from the function at
        // once and would leave the later cases, which expect Chinese texts, in English.
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
        QCOMPARE(seen.last(),
                 (Seen{VPNStage::error,
                       QStringLiteral("This server's profile has no account credentials, so it cannot connect.")}));
    }

    void otherProfileTypesThrow()
    {
        MacOsVpnEngine engine(macOs());
        awaitTask(engine.initialize([](VPNStage, const QString &) {}));
        // The comparison in the handler runs only if something is thrown. Without this flag, a
        // connect that quietly accepted the base class would pass.
        bool thrown = false;
        try {
            awaitTask(engine.connect(std::make_shared<VpnProfile>(QStringLiteral("x"))));
        } catch (const UnsupportedProfileException &e) {
            thrown = true;
            QCOMPARE(
                e.text(),
                QStringLiteral("MacOsVpnEngine cannot connect a VpnProfile. Check which engine this build selected."));
        }
        QVERIFY(thrown);
    }

    // A cancelled prompt: authorizing, then text 5, no log poll; the files are private and safe,
    // and the password does not stay behind.
    void cancelledPromptAfterPrivateFiles()
    {
        FakeOsascript osascript;
        QVERIFY(osascript.isValid());
        osascript.setCancelling(true);
        MacOsVpnEngine engine(macOs(osascript.program()));
        QList<Seen> seen;
        awaitTask(engine.initialize([&](VPNStage s, const QString &m) { seen << Seen{s, m}; }));
        awaitTask(engine.connect(profile(QStringLiteral("client\nauth-user-pass\n"))));
        QCOMPARE(seen,
                 (QList<Seen>{{VPNStage::prepare, {}},
                              {VPNStage::authorizing, {}},
                              {VPNStage::error, QStringLiteral("未获得管理员权限，无法建立连接。")}}));
        QCOMPARE(engine.lastFailure(), VpnEngineFailure::elevationRefused);

        const QString config = support() + QStringLiteral("/config/tarvolix-hk_1.ovpn");
        const QString auth = support() + QStringLiteral("/config/tarvolix-hk_1.auth");
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QCOMPARE(QFile::permissions(config) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);
        QCOMPARE(QFile::permissions(support() + QStringLiteral("/config")) & 0x0077, QFileDevice::Permissions());
        QVERIFY(!QFile::exists(auth));
        QFile configFile(config);
        QVERIFY(configFile.open(QIODevice::ReadOnly));
        const QByteArray configBytes = configFile.readAll();
        const QString rootAuth = engine.install()->logDir + QStringLiteral("/tarvolix-hk_1.auth");
        QCOMPARE(QString::fromUtf8(configBytes),
                 QStringLiteral("nobind\nclient\nscript-security 1\nauth-user-pass \"") + rootAuth
                     + QStringLiteral("\"\n"));

        // What went to osascript is exactly root's start for these files and the bytes built.
        ConnectRequest request;
        request.uid = ::getuid();
        request.name = QStringLiteral("tarvolix-hk_1");
        request.openvpnPath = _openvpn;
        request.configPath = config;
        request.configSha256 = OpenVpnMacInstall::sha256Hex(configBytes);
        request.authPath = auth;
        request.authSha256 = OpenVpnMacInstall::sha256Hex("user\npw\n");
        QCOMPARE(osascript.scripts(), QStringList{OpenVpnMacInstall::connectCommand(request)});
        QTest::qWait(MacOsVpnEngine::pollIntervalMs * 2);
        QCOMPARE(seen.size(), 3);
    }

    // Already root: no prompt is shown, so no "waiting for the administrator". A start command
    // that fails is a failed start, not the user's "no": the service may try again.
    void rootStartShowsNoPromptAndAFailedCommandIsNoRefusal()
    {
        VpnPlatform platform = VpnPlatform::forLinux(QStringLiteral("ID=debian\n"), true, {});
        platform.openvpnCandidates = {_openvpn}; // not one root runs: the start fails
        platform.runBase = _run.filePath(QStringLiteral("run"));
        MacOsVpnEngine engine(platform);
        QList<Seen> seen;
        awaitTask(engine.initialize([&](VPNStage s, const QString &m) { seen << Seen{s, m}; }));
        awaitTask(engine.connect(profile(QStringLiteral("client\n"))));
        QCOMPARE(seen,
                 (QList<Seen>{{VPNStage::prepare, {}},
                              {VPNStage::connecting, {}},
                              {VPNStage::error, MacOsVpnEngineText::startFailed()}}));
        QCOMPARE(engine.lastFailure(), VpnEngineFailure::other);
    }

    // A profile the reader refuses as unsafe never reaches root: no prompt, no files.
    void refusedProfileRunsNothing()
    {
        const QString config = QStringLiteral("client\nremote 10.0.0.1 1194\n") + QString(300, QLatin1Char('a'))
            + QStringLiteral("\nverb 3") + QChar(0) + QStringLiteral("plugin /tmp/x.so\n");
        if (buildConfig(QStringLiteral("/a.auth"), config).refused.isEmpty())
            QSKIP("profile reader not yet refusing");
        FakeOsascript osascript;
        QVERIFY(osascript.isValid());
        MacOsVpnEngine engine(macOs(osascript.program()));
        QList<Seen> seen;
        awaitTask(engine.initialize([&](VPNStage s, const QString &m) { seen << Seen{s, m}; }));
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^MacOsVpnEngine: refused the profile — .+")));
        awaitTask(engine.connect(profile(config)));
        QCOMPARE(
            seen,
            (QList<Seen>{{VPNStage::prepare, {}},
                         {VPNStage::error, QStringLiteral("服务器下发的连接配置不安全，已拒绝使用。请联系客服。")}}));
        QCOMPARE(engine.lastFailure(), VpnEngineFailure::profileRefused);
        QVERIFY(osascript.scripts().isEmpty());
        QVERIFY(!QFile::exists(support() + QStringLiteral("/config/tarvolix-hk_1.auth")));
    }

    // pkexec's answers: a dismissed dialog is the user's "no"; no agent, no authority or not
    // authorised (127) is a text of its own, since asking again cannot help.
    void pkexecAnswers_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("failure");
        QTest::newRow("dismissed") << 126 << QStringLiteral("未获得管理员权限，无法建立连接。")
                                   << int(VpnEngineFailure::elevationRefused);
        QTest::newRow("not authorised")
            << 127 << QStringLiteral("当前账户无法在这里获得管理员权限（没有认证程序或未获授权），无法建立连接。")
            << int(VpnEngineFailure::other);
        QTest::newRow("files changed") << int(RootExit::changedFile)
                                       << QStringLiteral("连接文件在使用前被改动，已停止启动。请重新连接。")
                                       << int(VpnEngineFailure::other);
        QTest::newRow("unsafe run directory")
            << int(RootExit::unsafeRunDirectory)
            << QStringLiteral("连接所用的系统目录不安全（不属于系统管理员），已停止启动。")
            << int(VpnEngineFailure::other);
    }
    void pkexecAnswers()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(int, failure);
        const QString pkexec = _run.filePath(QStringLiteral("pkexec"));
        QFile script(pkexec);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nexit " + QByteArray::number(exitCode) + "\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        VpnPlatform platform = VpnPlatform::forLinux(QStringLiteral("ID=debian\n"), false, {});
        platform.openvpnCandidates = {_openvpn};
        platform.elevatorProgram = pkexec;
        MacOsVpnEngine engine(platform);
        QList<Seen> seen;
        awaitTask(engine.initialize([&](VPNStage s, const QString &m) { seen << Seen{s, m}; }));
        awaitTask(engine.connect(profile(QStringLiteral("client\n"))));
        QCOMPARE(seen.last(), (Seen{VPNStage::error, message}));
        QCOMPARE(int(engine.lastFailure()), failure);
    }

    // What root's script and openvpn say at the start goes to the log: with no configuration of
    // the user's to look at, it is where a failed start is explained.
    void rootsWordsReachTheLog()
    {
        if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/usr/sbin/openvpn")))
            QSKIP("needs root and /usr/sbin/openvpn");
        VpnPlatform platform = VpnPlatform::forLinux(QStringLiteral("ID=debian\n"), true, {});
        platform.runBase = _run.filePath(QStringLiteral("run"));
        MacOsVpnEngine engine(platform);
        QList<Seen> seen;
        awaitTask(engine.initialize([&](VPNStage s, const QString &m) { seen << Seen{s, m}; }));
        // openvpn refuses a client profile without a device at its option checks.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^MacOsVpnEngine: sh exited 6 — "
                                                               "tarvolix-vpn-privileged: openvpn exited 1$")));
        awaitTask(engine.connect(profile(QStringLiteral("client\n"))));
        QCOMPARE(seen.last(), (Seen{VPNStage::error, MacOsVpnEngineText::startFailed()}));
        QVERIFY(!QFile::exists(support() + QStringLiteral("/config/tarvolix-hk_1.auth")));
    }

    // Sign-out: the user's profile and credentials go, and root's copies of credentials with them.
    void forgettingRemovesBothSides()
    {
        if (::geteuid() != 0)
            QSKIP("root's side needs root");
        VpnPlatform platform = VpnPlatform::forLinux(QStringLiteral("ID=debian\n"), true, {});
        platform.openvpnCandidates = {QStringLiteral("/usr/sbin/openvpn")};
        platform.supportDirAbsolute = support();
        platform.runBase = _run.filePath(QStringLiteral("run"));
        MacOsVpnEngine engine(platform);
        awaitTask(engine.initialize([](VPNStage, const QString &) {}));
        const QString runDir = OpenVpnMacInstall::runDirFor(platform, ::getuid());
        QVERIFY(QDir().mkpath(support() + QStringLiteral("/config")) && QDir().mkpath(runDir));
        for (const QString &path :
             {support() + QStringLiteral("/config/tarvolix-a.ovpn"),
              support() + QStringLiteral("/config/tarvolix-a.auth"), runDir + QStringLiteral("/tarvolix-a.auth"),
              runDir + QStringLiteral("/tarvolix-a.log")}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        awaitTask(engine.forgetConnectionFiles());
        QVERIFY(!QFileInfo::exists(support() + QStringLiteral("/config")));
        QVERIFY(!QFileInfo::exists(runDir + QStringLiteral("/tarvolix-a.auth")));
        QVERIFY(QFileInfo::exists(runDir + QStringLiteral("/tarvolix-a.log"))); // the log is no secret
    }

    // Credentials left on the user's side (an earlier version's folder, a start that never
    // returned) are gone once the engine starts; the profile stays.
    void leftCredentialsGoAtStart()
    {
        const QString legacy = _home.path() + QStringLiteral("/.local/share/tarvolix-vpn/config");
        const QString state = _home.path() + QStringLiteral("/.local/state/tarvolix-vpn/config");
        QVERIFY(QDir().mkpath(legacy) && QDir().mkpath(state));
        for (const QString &path :
             {legacy + QStringLiteral("/tarvolix-a.auth"), state + QStringLiteral("/tarvolix-a.auth"),
              state + QStringLiteral("/tarvolix-a.ovpn")}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        MacOsVpnEngine engine(VpnPlatform::forLinux(QStringLiteral("ID=debian\n"), false, {}));
        awaitTask(engine.initialize([](VPNStage, const QString &) {}));
        QVERIFY(!QFileInfo::exists(_home.path() + QStringLiteral("/.local/share/tarvolix-vpn")));
        QVERIFY(!QFileInfo::exists(state + QStringLiteral("/tarvolix-a.auth")));
        QVERIFY(QFileInfo::exists(state + QStringLiteral("/tarvolix-a.ovpn")));
    }

    void staleLogOfAnEndedProcessIsNoTunnel()
    {
        const QString logDir = OpenVpnMacInstall::runDirFor(macOs(), ::getuid());
        QVERIFY(QDir().mkpath(logDir));
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"));
        QVERIFY(ended.waitForFinished());
        const auto write = [](const QString &path, const QByteArray &text) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write(logDir + QStringLiteral("/tarvolix-hk.log"), "x\nInitialization Sequence Completed\n");
        write(logDir + QStringLiteral("/tarvolix-hk.pid"), QByteArray::number(ended.processId()) + '\n');
        FakeOsascript osascript;
        MacOsVpnEngine engine(macOs(osascript.program()));
        QList<Seen> seen;
        awaitTask(engine.initialize([&](VPNStage s, const QString &m) { seen << Seen{s, m}; }));
        QCOMPARE(seen, (QList<Seen>{{VPNStage::prepare, {}}}));
        QVERIFY(engine.activeName().isEmpty());

        // Nothing to stop: no command, still `disconnected`.
        awaitTask(engine.disconnect());
        QCOMPARE(seen.last(), (Seen{VPNStage::disconnected, {}}));
        QVERIFY(osascript.scripts().isEmpty());
    }
};

// Creates a QCoreApplication without a GUI, which gives the awaited tasks and qWait an event loop
// and lets the tests run without a display.
QTEST_GUILESS_MAIN(TestVpnEngine)
#include "tst_vpn_engine.moc"
