// The start-up sequence under a slow, a dead and a returning control plane: it never crashes,
// says when the service cannot be reached, keeps probing in the background and recovers alone.
#include "app/startup.h"
#include "backend/backend_client.h"
#include "services/endpoint_resolver.h"
#include "await_task.h"
#include "test_env.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

const char *const kChildSite = "TVX_STARTUP_CHILD_SITE";

QJsonObject fault(const QString &path, const QJsonObject &what)
{
    QJsonObject rule = what;
    rule.insert(QStringLiteral("path"), path);
    return rule;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    TestEnv _env;
    QTemporaryDir _children; // the children's config folders and output

    // Runs `starts` start-ups of the client against `site`, `together` at a time, each in a
    // process of its own (this binary, running childStart); every one must end normally.
    void startMany(const QString &site, int starts, int together)
    {
        int launched = 0;
        while (launched < starts) {
            std::vector<std::unique_ptr<QProcess>> wave;
            for (int i = 0; i < together && launched < starts; ++i, ++launched) {
                auto child = std::make_unique<QProcess>();
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QString::fromLatin1(kChildSite), site);
                env.insert(QStringLiteral("TVX_CONFIG_DIR"), _children.filePath(QString::number(launched)));
                // Frames still suspended when a child ends are not leaks worth a report here.
                const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
                env.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
                child->setProcessEnvironment(env);
                child->setProcessChannelMode(QProcess::MergedChannels);
                child->setStandardOutputFile(_children.filePath(QStringLiteral("child-%1.log").arg(launched)));
                child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("childStart")});
                wave.push_back(std::move(child));
            }
            for (std::size_t i = 0; i < wave.size(); ++i) {
                QProcess *child = wave[i].get();
                QVERIFY(QTest::qWaitFor([&] { return child->state() == QProcess::NotRunning; }, 90000));
                if (child->exitStatus() != QProcess::NormalExit || child->exitCode() != 0) {
                    QFile log(
                        _children.filePath(QStringLiteral("child-%1.log").arg(launched - int(wave.size()) + int(i))));
                    if (log.open(QIODevice::ReadOnly))
                        qWarning().noquote() << QString::fromUtf8(log.readAll()).right(4000);
                }
                QCOMPARE(child->exitStatus(), QProcess::NormalExit);
                QCOMPARE(child->exitCode(), 0);
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A child start-up keeps the config folder its parent gave it.
        QVERIFY(_env.isolate(TestEnv::ConfigFolder::keepGiven));
        QVERIFY(_children.isValid());
    }

    // One start-up, as the application runs it (only in a child process of the tests below).
    void childStart()
    {
        const QString site = qEnvironmentVariable(kChildSite);
        if (site.isEmpty())
            QSKIP("run by the start-up tests in a process of its own");
        EndpointResolver::setDownloadSiteForTesting(site, {site + QStringLiteral("/api"), site});
        Startup *startup = Startup::instance();
        awaitTask(startup->run());
        QVERIFY(startup->ready());
        QVERIFY(!startup->reachable());
        // Late answers, time-outs and the first background probe come while the process goes on.
        QTest::qWait(3000);
    }

    void slowNetworkStartsNeverCrash()
    {
        DevServer server;
        QVERIFY(server.isReady());
        for (const char *path : {"/endpoints.json", "/__health", "/healthz"})
            server.fault(fault(QString::fromLatin1(path), {{QStringLiteral("delay_ms"), 30000}}));
        startMany(server.siteUrl(), 20, 10);
    }

    void deadNetworkStartsNeverCrash()
    {
        QTcpServer blackHole; // accepts and never answers
        blackHole.setMaxPendingConnections(10000);
        QVERIFY(blackHole.listen(QHostAddress::LocalHost));
        startMany(QStringLiteral("http://127.0.0.1:%1").arg(blackHole.serverPort()), 20, 10);
    }

    void unreachableUntilAnEndpointAnswers()
    {
        DevServer server;
        QVERIFY(server.isReady());
        const QString site = server.siteUrl();
        EndpointResolver::setDownloadSiteForTesting(site, {site + QStringLiteral("/api"), site});
        Startup::setRetryPausesForTesting(50ms, 200ms);
        const QJsonObject down{{QStringLiteral("status"), 503}, {QStringLiteral("body"), QStringLiteral("{}")}};
        server.fault(fault(QStringLiteral("/endpoints.json"), {{QStringLiteral("status"), 404}}));
        server.fault(fault(QStringLiteral("/api/__health"), down));
        const int directDown = server.fault(fault(QStringLiteral("/healthz"), down));

        Startup *startup = Startup::instance();
        QSignalSpy changes(startup, &Startup::reachableChanged);
        awaitTask(startup->run());
        QVERIFY(startup->ready());
        QVERIFY(!startup->reachable());
        QCOMPARE(startup->controlPlaneUrl(), site + QStringLiteral("/api"));
        QTest::qWait(600); // several probes fail meanwhile
        QVERIFY(!startup->reachable());

        // Only the direct address comes back (the relay stays down all along): the client moves there.
        server.removeFault(directDown);
        QTRY_VERIFY_WITH_TIMEOUT(startup->reachable(), 10000);
        QCOMPARE(startup->controlPlaneUrl(), site);
        QCOMPARE(BackendClient::instance()->baseUrl(), QUrl(site));
        QCOMPARE(changes.size(), 2);

        // Requests that stop getting answers later mark it again, until the probes see it back.
        server.fault(
            fault(QStringLiteral("/rest/v1/plans"), {{QStringLiteral("drop"), true}, {QStringLiteral("times"), 2}}));
        bool failed = false;
        try {
            awaitTask(BackendClient::instance()->select(RestQuery(QStringLiteral("plans"))));
        } catch (const TransportError &) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(changes.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(startup->reachable(), 10000);
        QCOMPARE(changes.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
