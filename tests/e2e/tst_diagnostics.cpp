// The diagnostics report and the log file after a real sign-in and a real tunnel: they hold
// what support needs and none of the secrets that passed through (searched for by value).
#include "core/build_settings.h"
#include "l10n/my_app_state.h"
#include "await_task.h"
#include "netns_lab.h"

#include "backend/backend_client.h"
#include "desktop/diagnostics.h"
#include "desktop/log_file.h"
#include "desktop/secret_mask.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Connects and disconnects a VpnService in a tunnel lab, then searches the resulting report and
// log files for every secret the test collected on the way. initTestCase() sets up logging, secret
// masking and the lab, in that order; the single test then wraps the issuing of the profile to
// keep a copy of its password and keys. Positive checks come before the search, because an empty
// report or log would hold no secret either.
class TestDiagnostics : public QObject {
    Q_OBJECT

    QTemporaryDir _logs;
    std::unique_ptr<TunnelLab> _lab;

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping here skips the test itself as well, so a machine without the prerequisites
        // reports no failure.
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("diagnostics test skipped: ") + missing));
        // As the app starts: the log file first, the anonymous key known as a secret.
        logfile::install({_logs.path(), 64 * 1024, 3, 200});
        secretmask::registerSecret(BuildSettings::anonKey());
        _lab = std::make_unique<TunnelLab>();
        QVERIFY2(_lab->problem().isEmpty(), qPrintable(_lab->problem()));
        // The lab's server has its own key, known only once the lab is up, so it is registered
        // separately from the built-in one.
        secretmask::registerSecret(_lab->devServer().anonKey());
    }
    void cleanupTestCase()
    {
        // The lab goes first, while the log file is still installed.
        _lab.reset();
        logfile::uninstall();
    }

    void reportAndLogHoldNoSecret()
    {
        VpnService service;
        const VpnPlatform platform = _lab->platform();
        IssuedConfig issued;
        service.engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
        // Passes the real issuing through but keeps a copy, since the password and keys are needed
        // later for the search.
        service.issueProfile = [&issued](QString serverId) -> QCoro::Task<IssuedConfig> {
            issued = co_await ConfigService::issue(serverId);
            co_return IssuedConfig(issued);
        };
        service.platformConnectivity = [] { return std::make_unique<ConnectivityStream>(); };
        awaitTask(service.initialize());
        awaitTask(service.connect(labServer()));
        // qWaitFor() keeps the event loop running, which the engine's progress depends on.
        QVERIFY(QTest::qWaitFor([&] { return service.stage() == VPNStage::connected; }, 30000));
        service.disconnect();
        QVERIFY(QTest::qWaitFor([&] { return service.stage() == VPNStage::disconnected; }, 15000));

        const std::optional<AuthSession> session = BackendClient::instance()->currentSession();
        // An empty string is contained in any text, so an empty token would make the search below
        // fail for the wrong reason.
        QVERIFY(session && !session->accessToken.isEmpty() && !session->refreshToken.isEmpty());
        QVERIFY(issued.password && !issued.password->isEmpty());
        QStringList secrets{session->accessToken, session->refreshToken, *issued.password,
                            QStringLiteral("demo-password-1"), _lab->devServer().anonKey()};
        // The key material of the profile's inline blocks, line by line.
        const QRegularExpression block(QStringLiteral("<(key|tls-crypt|tls-auth)>\\n(.*?)</\\1>"),
                                       QRegularExpression::DotMatchesEverythingOption);
        // Takes lines of more than 20 characters and leaves out the BEGIN and END lines, because
        // short or common text could turn up in a log by chance.
        for (auto it = block.globalMatch(issued.config); it.hasNext();)
            for (const QString &line : it.next().captured(2).split(QLatin1Char('\n')))
                if (line.size() > 20 && !line.startsWith(QLatin1String("-----")))
                    secrets << line;
        // Five secrets are fixed, so at least two lines of key material must have been found; a
        // pattern that matched nothing would stop here.
        QVERIFY(secrets.size() > 6);

        const QString report = diagnosticsReport({QStringLiteral("0.1.0"), vpnStageName(*service.stage()),
                                                  QStringLiteral("Hong Kong (hk-1)"), logfile::recentLines(200),
                                                  OpenVpnMacInstall::runDirFor(platform, ::getuid())});
        QVERIFY(report.contains(QStringLiteral("Stage: disconnected")));
        QVERIFY2(report.contains(QStringLiteral("Initialization Sequence Completed")),
                 "the openvpn log's tail is missing");
        QVERIFY(report.contains(QStringLiteral("VpnService: ")));
        QString logText;
        // The trailing wildcard also takes files with a suffix, such as tarvolix-vpn.log.1, so
        // older parts of the log are searched too.
        for (const QFileInfo &f :
             QDir(_logs.path()).entryInfoList({QStringLiteral("tarvolix-vpn.log*")}, QDir::Files)) {
            QFile file(f.absoluteFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            logText += QString::fromUtf8(file.readAll());
        }
        QVERIFY(logText.contains(QStringLiteral("VpnService: ")));
        for (const QString &secret : std::as_const(secrets)) {
            // A failure shows just the first six characters, to keep the whole secret out of the
            // test's output.
            QVERIFY2(!report.contains(secret),
                     qPrintable(QStringLiteral("the report holds a secret starting ") + secret.left(6)));
            QVERIFY2(!logText.contains(secret),
                     qPrintable(QStringLiteral("the log holds a secret starting ") + secret.left(6)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
