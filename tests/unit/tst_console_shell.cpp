// The console shell's state: which section is shown and when it is re-created, and the
// sign-out against the development service and the real VPN service.
#include "backend/backend_client.h"
#include "await_task.h"
#include "scripted_engine.h"
#include "outbox_link.h"
#include "test_env.h"
#include "l10n/my_app_state.h"
#include "screens/console/console_shell_state.h"
#include "services/console_service.h"
#include "services/config_service.h"
#include "vpn/vpn_service.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using ConsoleSection::Section;

class TestConsoleShell : public QObject {
    Q_OBJECT

    TestEnv _env;
    DevServer &_server = _env.startServer();
    std::unique_ptr<BackendClient> _client;
    std::shared_ptr<ScriptedEngine> _engine;

    void signIn(const QString &email)
    {
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
    }

    // The VPN service up with an engine that reports what the test says, connected to a server.
    void connectVpn()
    {
        _engine = std::make_shared<ScriptedEngine>();
        VpnService::instance().engineFactory = [engine = _engine] { return engine; };
        VpnService::instance().issueProfile = &ConfigService::issue;
        awaitTask(VpnService::instance().initialize());
        awaitTask(VpnService::instance().connect(VpnServerModel(QStringLiteral("de-fra-1"), QStringLiteral("Frankfurt"),
                                                                QStringLiteral("de"), QStringLiteral("🇩🇪"), true)));
        QTRY_COMPARE(_engine->calls.size(), 1);
        _engine->report(VPNStage::connected);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
    }

    void init()
    {
        _server.reset();
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
    }

    void cleanup()
    {
        awaitTask(VpnService::instance().dispose());
        TestEnv::shareClient(nullptr);
        _client.reset();
    }

    // Steps: a section's name goes there, "refresh" re-creates; `changes` counts new bodies.
    void bodyKeyFollowsNavigation_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("changes");
        QTest::newRow("opened") << QStringList{} << "overview-0" << 0;
        QTest::newRow("another section") << QStringList{"devices"} << "devices-0" << 1;
        QTest::newRow("the current one again does nothing") << QStringList{"overview"} << "overview-0" << 0;
        QTest::newRow("a refresh") << QStringList{"devices", "refresh"} << "devices-1" << 2;
        QTest::newRow("the count outlives a switch")
            << QStringList{"devices", "refresh", "refresh", "orders"} << "orders-2" << 4;
        QTest::newRow("a return is a new body") << QStringList{"plans", "account", "plans"} << "plans-0" << 3;
    }
    void bodyKeyFollowsNavigation()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, key);
        QFETCH(int, changes);
        ConsoleShellState shell;
        QSignalSpy keys(&shell, &ConsoleShellState::bodyKeyChanged);
        const QMetaEnum sections = QMetaEnum::fromType<Section>();
        for (const QString &step : steps) {
            if (step == QLatin1String("refresh")) {
                shell.refresh();
                continue;
            }
            const auto section = static_cast<Section>(sections.keyToValue(step.toLatin1().constData()));
            const bool fresh = section != shell.section();
            QCOMPARE(shell.go(section), fresh);
            QCOMPARE(shell.section(), section);
        }
        QCOMPARE(shell.bodyKey(), key);
        QCOMPARE(keys.size(), changes);
    }

    void initialSectionAndOutOfRange()
    {
        ConsoleShellState shell;
        shell.setInitialSection(ConsoleSection::plans);
        QCOMPARE(shell.bodyKey(), QStringLiteral("plans-0"));
        QVERIFY(!shell.go(static_cast<Section>(ConsoleSection::count)));
        QVERIFY(!shell.go(static_cast<Section>(-1)));
        QCOMPARE(shell.section(), ConsoleSection::plans);
        // Once the user has moved, the opener's choice no longer applies.
        QVERIFY(shell.go(ConsoleSection::devices));
        shell.setInitialSection(ConsoleSection::account);
        QCOMPARE(shell.section(), ConsoleSection::devices);
    }

    void titlesFollowTheLanguage()
    {
        ConsoleShellState shell;
        QVERIFY(shell.go(ConsoleSection::devices));
        QCOMPARE(shell.title(), QString::fromUtf8("设备管理"));
        QSignalSpy changed(&shell, &ConsoleShellState::titlesChanged);
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(shell.titles(), (QStringList{"Overview", "Devices", "Plans", "Orders", "Account"}));
        QCOMPARE(shell.title(), QStringLiteral("Devices"));
    }

    void emailOfTheSession()
    {
        {
            ConsoleShellState shell;
            QCOMPARE(shell.email(), QString()); // no backend client at all
        }
        signIn(QStringLiteral("demo@tarvolix.test"));
        ConsoleShellState shell;
        QCOMPARE(shell.email(), QStringLiteral("demo@tarvolix.test"));
        QSignalSpy changed(&shell, &ConsoleShellState::emailChanged);
        awaitTask(_client->signOut());
        QVERIFY(changed.size() >= 1);
        QCOMPARE(shell.email(), QString());
    }

    // An address change confirmed in the browser reaches the sidebar when the user is read
    // again (the console does so when it opens and when the app is active again).
    void confirmedEmailChangeReachesTheSidebar()
    {
        signIn(QStringLiteral("demo@tarvolix.test"));
        QVERIFY(awaitTask(ConsoleService::changeEmail(QStringLiteral("renamed@tarvolix.test"))).ok());
        QCOMPARE(openNewestMailLink(_server), 303);
        ConsoleShellState shell;
        QTRY_COMPARE(shell.email(), QStringLiteral("renamed@tarvolix.test"));

        QVERIFY(awaitTask(ConsoleService::changeEmail(QStringLiteral("again@tarvolix.test"))).ok());
        QCOMPARE(openNewestMailLink(_server), 303);
        QCOMPARE(shell.email(), QStringLiteral("renamed@tarvolix.test"));
        QSignalSpy changed(&shell, &ConsoleShellState::emailChanged);
        shell.reloadUser();
        QTRY_COMPARE(shell.email(), QStringLiteral("again@tarvolix.test"));
        QVERIFY(!changed.isEmpty());
    }

    // The console leaves nothing of the account behind: no session, no tunnel, no console.
    void signOutEndsTheSessionAndTheTunnel()
    {
        signIn(QStringLiteral("demo@tarvolix.test"));
        connectVpn();
        ConsoleShellState shell;
        QSignalSpy left(&shell, &ConsoleShellState::signedOut);
        shell.signOut();
        QVERIFY(shell.signingOut());
        QTRY_COMPARE(left.size(), 1);
        QVERIFY(!_client->currentSession());
        QCOMPARE(_server.callsTo(QStringLiteral("/auth/v1/logout")).size(), 1);
        QVERIFY(!VpnService::instance().isInitialized());
        QCOMPARE(_engine->calls.last(), QStringLiteral("disconnect"));
        QCOMPARE(shell.email(), QString());
        QVERIFY(!shell.signingOut());
    }

    // The console closed while the backend is slow to answer: the tunnel still goes.
    void signOutFinishesAfterTheConsoleHasGone()
    {
        signIn(QStringLiteral("demo@tarvolix.test"));
        connectVpn();
        _server.fault({{"path", "/auth/v1/logout"}, {"delay_ms", 400}});
        auto shell = std::make_unique<ConsoleShellState>();
        QSignalSpy left(shell.get(), &ConsoleShellState::signedOut);
        shell->signOut();
        shell.reset();
        QTRY_VERIFY(!VpnService::instance().isInitialized());
        QVERIFY(!_client->currentSession());
        QCOMPARE(left.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestConsoleShell)
#include "tst_console_shell.moc"
