// Where the splash screen sends a user, once start-up has opened the backend client.
#include "await_task.h"
#include "test_env.h"

#include "core/fire_and_forget.h"
#include "app/startup.h"
#include "screens/entry/splash_screen_state.h"
#include "services/auth_service.h"
#include "services/endpoint_resolver.h"

#include <QSignalSpy>
#include <QTest>
#include <QCoroTask>

#include <memory>

class TestSplashFlow : public QObject {
    Q_OBJECT

private:
    TestEnv _env;
    DevServer *_server = nullptr;

    // Runs a fresh splash to its decision and returns that as text, with separate texts for no
    // decision within 15 seconds and for a second one.
    QString decide()
    {
        SplashScreenState splash;
        QSignalSpy decided(&splash, &SplashScreenState::decided);
        splash.begin();
        splash.begin(); // once is enough
        if (!decided.wait(15000))
            return QStringLiteral("(nothing)");
        QTest::qWait(50); // a second decision would show up here
        return decided.size() == 1
            ? (decided.first().first().toBool() ? QStringLiteral("signed in") : QStringLiteral("signed out"))
            : QStringLiteral("(decided twice)");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        _server = &_env.startServer();
        QVERIFY(_server->isReady());
        // Has to be set before start-up runs, so that endpoint discovery goes to the development
        // server.
        EndpointResolver::setDownloadSiteForTesting(_server->siteUrl(), {_server->directUrl()});
    }

    // Must stay the first test: it needs a `Startup` that has not run yet, the instance is shared
    // by the whole process, and QtTest runs slots in the order they are declared. The later tests
    // rely on the start-up done here.
    void waitsForStartUpThenWelcomes()
    {
        QVERIFY(!Startup::instance()->ready());
        SplashScreenState splash;
        QSignalSpy decided(&splash, &SplashScreenState::decided);
        splash.begin();
        // The session check would read "no client" for the rest of the run if it went first.
        fireAndForget(Startup::instance()->run(), "test");
        QVERIFY(decided.wait(15000));
        QVERIFY(Startup::instance()->ready());
        QCOMPARE(decided.first().first().toBool(), false);
        QCOMPARE(splash.signedIn(), false);
    }

    void storedSessionGoesToTheConnectScreen()
    {
        QVERIFY(awaitTask(AuthService::login(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")))
                    .ok());
        // A new splash finds the stored session; after the logout, another one must not.
        QCOMPARE(decide(), QStringLiteral("signed in"));
        awaitTask(AuthService::logout());
        QCOMPARE(decide(), QStringLiteral("signed out"));
    }

    void aSplashClosedEarlyDecidesNothing()
    {
        auto *splash = new SplashScreenState;
        int decisions = 0;
        // `decisions` is captured by reference, so it has to outlive the wait below.
        QObject::connect(splash, &SplashScreenState::decided, [&] { ++decisions; });
        splash->begin();
        delete splash;
        QTest::qWait(int(SplashScreenState::pause.count()) + 400); // past the moment it would have asked
        QCOMPARE(decisions, 0);
    }

    void cleanupTestCase() { _env.stopServer(); }
};

QTEST_GUILESS_MAIN(TestSplashFlow)
#include "tst_splash_flow.moc"
