#include "desktop/autostart.h"
#include "desktop/desktop_presence.h"
#include "desktop/diagnostics.h"
#include "desktop/log_file.h"
#include "desktop/secret_mask.h"
#include "desktop/single_instance.h"
#include "l10n/my_app_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>

namespace {

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

const QString kJwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJlLXZhbHVl");

} // namespace

class TestDesktopPresence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        logfile::uninstall();
        secretmask::clearRegisteredSecrets();
    }

    void masksSecrets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        QTest::newRow("jwt") << QStringLiteral("BackendClient: key ") + kJwt << kJwt;
        QTest::newRow("bearer") << QStringLiteral("Authorization: Bearer abc.def-123456")
                                << QStringLiteral("abc.def-123456");
        QTest::newRow("query value") << QStringLiteral("GET /x?refresh_token=r3fr3shT0ken&y=1")
                                     << QStringLiteral("r3fr3shT0ken");
        QTest::newRow("json value") << QStringLiteral("{\"password\": \"hunter2-long\"}")
                                    << QStringLiteral("hunter2-long");
        QTest::newRow("pem") << QStringLiteral(
            "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\n-----END PRIVATE KEY-----\n")
                             << QStringLiteral("MIIEvQIBADANBg");
        QTest::newRow("inline key") << QStringLiteral("<tls-crypt>\n6acef03f62675b4b1bbd03e53b187727\n</tls-crypt>")
                                    << QStringLiteral("6acef03f62675b4b");
        QTest::newRow("registered") << QStringLiteral("VpnService: user dev-9f2 pass s3cr3t-Vpn-pass")
                                    << QStringLiteral("s3cr3t-Vpn-pass");
        QTest::newRow("basic credentials")
            << QStringLiteral("GET /x — Authorization: Basic dXNlcjpodW50ZXIy") << QStringLiteral("dXNlcjpodW50ZXIy");
        QTest::newRow("proxy basic") << QStringLiteral("\"Proxy-Authorization\": \"basic Zm9vOmJhcmJheg==\"")
                                     << QStringLiteral("Zm9vOmJhcmJheg");
        QTest::newRow("code in a link") << QStringLiteral(
            "AuthService: opened https://site/auth?type=recovery&code=9d1e7f3a2b")
                                        << QStringLiteral("9d1e7f3a2b");
        QTest::newRow("code in a fragment")
            << QStringLiteral("redirect to /auth#code=Zq81kP&state=1") << QStringLiteral("Zq81kP");
        QTest::newRow("proxy link") << QStringLiteral("ProxyScreen: link https://sub.site/sub/4f9a0c2e77b1d3e5 copied")
                                    << QStringLiteral("4f9a0c2e77b1d3e5");
        QTest::newRow("e-mail") << QStringLiteral("AuthService: signed in as alice.w+vpn@mail.example.org")
                                << QStringLiteral("alice.w+vpn");
    }
    void masksSecrets()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        secretmask::registerSecret(QStringLiteral("s3cr3t-Vpn-pass"));
        const QString out = secretmask::masked(text);
        QVERIFY2(!out.contains(secret), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("[masked]")), qPrintable(out));
    }

    // What a support person reads stays as it was, secret-sounding names included.
    void leavesOrdinaryTextAlone_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("stage") << QStringLiteral(
            "VpnService: stage connected — server hk-1 (Hong Kong), attempt 2 of 5, passed 3 checks");
        QTest::newRow("flags") << QStringLiteral("AuthService: session hasPassword=true, hasToken: false, secret=null");
        QTest::newRow("json flag") << QStringLiteral("{\"hasPassword\":true,\"tokenExpired\": false}");
        QTest::newRow("basic plan") << QStringLiteral("Plans: Basic monthly, code BASIC-1 for 30 days");
        QTest::newRow("sub base") << QStringLiteral("ProxyScreen: base https://sub.site/sub, link not issued");
        QTest::newRow("version") << QStringLiteral("AppUpdater: 1.2.3@beta is not newer");
    }
    void leavesOrdinaryTextAlone()
    {
        QFETCH(QString, line);
        QCOMPARE(secretmask::masked(line), line);
    }

    // An e-mail address keeps its domain, an authorization its scheme.
    void masksOnlyTheSecretPart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("e-mail") << QStringLiteral("as bob@mail.example.org.")
                                << QStringLiteral("as [masked]@mail.example.org.");
        QTest::newRow("basic") << QStringLiteral("Authorization: Basic dXNlcjpw")
                               << QStringLiteral("Authorization: Basic [masked]");
        QTest::newRow("code") << QStringLiteral("/auth?code=abc123&next=/")
                              << QStringLiteral("/auth?code=[masked]&next=/");
        QTest::newRow("sub") << QStringLiteral("https://s/sub/4f9a0c2e?x=1")
                             << QStringLiteral("https://s/sub/[masked]?x=1");
    }
    void masksOnlyTheSecretPart()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(secretmask::masked(text), expected);
    }

    // Rotation keeps three files of about the limit, the newest lines in memory, secrets out.
    void logFileRotates()
    {
        QTemporaryDir dir;
        logfile::install({dir.path(), 2000, 3, 5});
        secretmask::registerSecret(QStringLiteral("the-refresh-token-value"));
        for (int i = 0; i < 120; ++i)
            qDebug().noquote() << QStringLiteral("Test: line %1 with the-refresh-token-value").arg(i);
        const QString base = dir.filePath(QStringLiteral("tarvolix-vpn.log"));
        QVERIFY(QFile::exists(base));
        QVERIFY(QFile::exists(base + QStringLiteral(".1")));
        QVERIFY(QFile::exists(base + QStringLiteral(".2")));
        QVERIFY(!QFile::exists(base + QStringLiteral(".3")));
        for (const QString &p : {base, base + QStringLiteral(".1"), base + QStringLiteral(".2")}) {
            QVERIFY(QFileInfo(p).size() <= 2000);
            QVERIFY(!readAll(p).contains(QStringLiteral("the-refresh-token-value")));
            QCOMPARE(QFile(p).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                     QFileDevice::Permissions());
        }
        QVERIFY(readAll(base).contains(QStringLiteral("line 119")));
        const QStringList recent = logfile::recentLines();
        QCOMPARE(recent.size(), 5);
        QVERIFY(recent.last().endsWith(QStringLiteral("Test: line 119 with [masked]")));
    }

    void reportHoldsWhatSupportNeeds()
    {
        QTemporaryDir dir;
        QFile older(dir.filePath(QStringLiteral("tarvolix-old.log")));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("an older run\n");
        older.close();
        QFile log(dir.filePath(QStringLiteral("tarvolix-hk-1.log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        for (int i = 0; i < 100; ++i)
            log.write(QStringLiteral("2026-12-20 10:00:%1 openvpn line %2\n").arg(i % 60).arg(i).toUtf8());
        log.write("AUTH: Received control message: AUTH_FAILED\n");
        QVERIFY(log.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
        log.close();
        secretmask::registerSecret(kJwt);

        const QString report =
            diagnosticsReport({QStringLiteral("0.1.0"),
                               QStringLiteral("error"),
                               QStringLiteral("Hong Kong (hk-1)"),
                               {QStringLiteral("main: key ") + kJwt, QStringLiteral("VpnService: stage error")},
                               dir.path()});
        for (const QString &part : {QStringLiteral("Version: 0.1.0"), QStringLiteral("Stage: error"),
                                    QStringLiteral("Server: Hong Kong (hk-1)"), QStringLiteral("System: "),
                                    QStringLiteral("VpnService: stage error"), QStringLiteral("AUTH_FAILED"),
                                    QStringLiteral("openvpn line 99")})
            QVERIFY2(report.contains(part), qPrintable(part));
        QVERIFY(!report.contains(QStringLiteral("openvpn line 10\n")));
        QVERIFY(!report.contains(QStringLiteral("an older run")));
        QVERIFY(!report.contains(kJwt));
    }

    void secondStartHandsOver()
    {
        QTemporaryDir dir;
        SingleInstance first(dir.path());
        QCOMPARE(first.claim(), SingleInstance::Role::primary);
        QSignalSpy activated(&first, &SingleInstance::activated);
        // The second start blocks while it hands over, so the first answers from another thread's
        // point of view: run the second in a child process.
        QProcess second;
        second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--claim"), dir.path()});
        QVERIFY(activated.wait(3000));
        QCOMPARE(activated.first().first().toByteArray(), QByteArray("show"));
        QVERIFY(second.waitForFinished(3000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("handedOver"));
    }

    void crashedFirstDoesNotBlock()
    {
        QTemporaryDir dir;
        QProcess crashed;
        crashed.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), dir.path()});
        QVERIFY(crashed.waitForReadyRead(5000));
        QCOMPARE(crashed.readLine().trimmed(), QByteArray("primary"));
        ::kill(pid_t(crashed.processId()), SIGKILL);
        QVERIFY(crashed.waitForFinished(3000));
        QVERIFY(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("tarvolix-vpn.sock"))));

        SingleInstance next(dir.path());
        QCOMPARE(next.claim(), SingleInstance::Role::primary);
    }

    // What the tray shows for each stage the service can be in; the menu's entry follows.
    void trayFollowsEveryStage_data()
    {
        QTest::addColumn<int>("stage"); // -1: no stage yet
        QTest::addColumn<DesktopPresence::TrayState>("state");
        QTest::addColumn<QString>("status");
        using S = DesktopPresence::TrayState;
        QTest::newRow("no stage yet") << -1 << S::disconnected << "Not Connected";
        QTest::newRow("prepare (at rest)") << int(VPNStage::prepare) << S::disconnected << "Not Connected";
        QTest::newRow("authorizing") << int(VPNStage::authorizing) << S::inProgress << "Connecting...";
        QTest::newRow("connecting") << int(VPNStage::connecting) << S::inProgress << "Connecting...";
        QTest::newRow("authenticating") << int(VPNStage::authenticating) << S::inProgress << "Connecting...";
        QTest::newRow("connected") << int(VPNStage::connected) << S::connected << "Connected";
        QTest::newRow("disconnecting") << int(VPNStage::disconnecting) << S::inProgress << "Disconnecting...";
        QTest::newRow("disconnected") << int(VPNStage::disconnected) << S::disconnected << "Not Connected";
        QTest::newRow("denied") << int(VPNStage::denied) << S::disconnected << "Not Connected";
        QTest::newRow("error") << int(VPNStage::error) << S::disconnected << "Not Connected";
        QTest::newRow("unknown") << int(VPNStage::unknown) << S::disconnected << "Not Connected";
    }
    void trayFollowsEveryStage()
    {
        QFETCH(int, stage);
        QFETCH(DesktopPresence::TrayState, state);
        QFETCH(QString, status);
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        DesktopPresence *desktop = DesktopPresence::instance();
        desktop->setServerName(QStringLiteral("Hong Kong 1"));
        desktop->setStage(stage < 0 ? std::nullopt : std::optional<VPNStage>(VPNStage(stage)));
        QCOMPARE(desktop->trayState(), state);
        QCOMPARE(desktop->trayTooltip(), QStringLiteral("TarvolixVPN — %1 — Hong Kong 1").arg(status));
        QCOMPARE(desktop->connectActionText(),
                 state == DesktopPresence::TrayState::disconnected ? QStringLiteral("Connect to Hong Kong 1")
                                                                   : QStringLiteral("Disconnect"));
    }

    void autostartEntryFollowsTheSwitch()
    {
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        const QString program = QStringLiteral("/opt/Tarvolix VPN/bin/tarvolix\"vpn");
        QVERIFY(!autostart::isEnabled());
        QVERIFY(autostart::setEnabled(true, program));
        QCOMPARE(autostart::entryPath(), dir.path() + QStringLiteral("/autostart/tarvolix-vpn.desktop"));
        const QString entry = readAll(autostart::entryPath());
        QVERIFY2(entry.contains(QStringLiteral("Exec=\"/opt/Tarvolix VPN/bin/tarvolix\\\\\"vpn\" --autostart\n")),
                 qPrintable(entry));
        QVERIFY(autostart::isEnabled());
        QVERIFY(autostart::setEnabled(false, program));
        QVERIFY(!autostart::isEnabled());
        QVERIFY(autostart::setEnabled(false, program)); // nothing to remove is fine

        const QString agent = autostart::launchAgentText(QStringLiteral("/Applications/A&B.app/Contents/MacOS/x"));
        QVERIFY(agent.contains(QStringLiteral("<string>/Applications/A&amp;B.app/Contents/MacOS/x</string>")));
        QVERIFY(agent.contains(QStringLiteral("<string>--autostart</string>")));
        qunsetenv("XDG_CONFIG_HOME");
    }
};

int main(int argc, char *argv[])
{
    // Child roles for the hand-over tests.
    if (argc == 3 && (std::strcmp(argv[1], "--claim") == 0 || std::strcmp(argv[1], "--hold") == 0)) {
        QCoreApplication app(argc, argv);
        SingleInstance instance(QString::fromLocal8Bit(argv[2]));
        const SingleInstance::Role role = instance.claim();
        const char *name = role == SingleInstance::Role::primary ? "primary"
            : role == SingleInstance::Role::handedOver           ? "handedOver"
                                                                 : "alone";
        std::printf("%s\n", name);
        std::fflush(stdout);
        if (std::strcmp(argv[1], "--hold") == 0)
            return app.exec();
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestDesktopPresence test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_presence.moc"
