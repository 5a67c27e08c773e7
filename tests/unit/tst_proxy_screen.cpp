// The proxy-subscription screen: which state each record shows, and copying the link.
#include "core/build_settings.h"
#include "l10n/my_app_state.h"
#include "backend/backend_client.h"
#include "await_task.h"
#include "screen_messages.h"
#include "test_env.h"
#include "screens/plans/proxy_subscription_screen_state.h"
#include "services/subscription_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QCoroTask>
#include <QtTest>

#include <memory>

using View = ProxySubscriptionScreenState::View;

// Lets the optional record serve as a column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<ProxySubscription>)

class TestProxyScreen : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Bound while the object is constructed, so the server is started before initTestCase runs.
    // This needs _env to be declared above it.
    DevServer &_server = _env.startServer();
    std::unique_ptr<BackendClient> _client;
    std::unique_ptr<ProxySubscriptionScreenState> _screen;
    QStringList _messages;

    // Opens the screen for one account and waits until its first load has ended. The client is
    // shared before the screen is built. The returned pointer belongs to _screen and is valid
    // until cleanup or the next open.
    ProxySubscriptionScreenState *open(const QString &email)
    {
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
        _screen = std::make_unique<ProxySubscriptionScreenState>();
        recordMessages(_screen.get(), this, _messages);
        // QCOMPARE leaves its function with a bare return, which a function returning a pointer
        // cannot have, hence the lambda. A failure is recorded but leaves only the lambda, so open
        // carries on.
        [&] { QCOMPARE(_screen->view(), View::Loading); }();
        _screen->start();
        [&] { QTRY_VERIFY(!_screen->loading()); }();
        return _screen.get();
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
        _messages.clear();
        QGuiApplication::clipboard()->clear();
    }
    void cleanup()
    {
        // The order matters: the screen goes first, then the shared pointer is cleared, and only
        // then is the client freed, so nothing is left pointing at a deleted client.
        _screen.reset();
        TestEnv::shareClient(nullptr);
        _client.reset();
    }

    void viewOfARecord_data()
    {
        using State = ProxySubscription::State;
        // Only an available record gets a link, so the url check in viewOfARecord also covers the
        // empty case.
        const auto proxy = [](State state, std::optional<QString> expires) {
            ProxySubscription p;
            p.state = state;
            p.url = state == State::available ? QStringLiteral("u") : QString();
            p.expiresAt = std::move(expires);
            return std::optional(p);
        };
        QTest::addColumn<std::optional<ProxySubscription>>("record");
        QTest::addColumn<View>("view");
        QTest::addColumn<QString>("until");
        QTest::newRow("none") << std::optional<ProxySubscription>() << View::Unavailable << "";
        QTest::newRow("expired") << proxy(State::expired, "2024-01-01T00:00:00Z") << View::Expired << "2024-01-01";
        QTest::newRow("disabled") << proxy(State::disabled, std::nullopt) << View::Disabled << "";
        // The day is taken from the text without converting the time zone. East of +08:00 this
        // moment already falls on 2026-01-01, but 2025-12-31 is expected everywhere.
        QTest::newRow("available, date as stored")
            << proxy(State::available, "2025-12-31T23:59:59+08:00") << View::Available << "2025-12-31";
        QTest::newRow("available, no date") << proxy(State::available, std::nullopt) << View::Available << "";
        QTest::newRow("short date text") << proxy(State::available, "2025") << View::Available << "2025";
    }
    void viewOfARecord()
    {
        QFETCH(std::optional<ProxySubscription>, record);
        QFETCH(View, view);
        QFETCH(QString, until);
        // The record is handed straight to show, without start, so these rows need no client and
        // no answer from the server.
        ProxySubscriptionScreenState screen;
        screen.show(record);
        QCOMPARE(screen.view(), view);
        QCOMPARE(screen.untilDate(), until);
        QCOMPARE(screen.url(), view == View::Available ? QStringLiteral("u") : QString());
    }

    void accountsShowTheirState_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<View>("view");
        QTest::newRow("enabled") << "demo@tarvolix.test" << View::Available;
        QTest::newRow("disabled") << "full@tarvolix.test" << View::Disabled;
        QTest::newRow("expired") << "lapsed@tarvolix.test" << View::Expired;
        QTest::newRow("no row") << "noplan@tarvolix.test" << View::Unavailable;
        QTest::newRow("signed out") << "" << View::Unavailable;
    }
    void accountsShowTheirState()
    {
        QFETCH(QString, email);
        QFETCH(View, view);
        ProxySubscriptionScreenState *screen = open(email);
        QCOMPARE(screen->view(), view);
        // The link is present exactly when the view is Available.
        QCOMPARE(screen->url().isEmpty(), view != View::Available);
    }

    void copyPutsTheLinkOnTheClipboard()
    {
        ProxySubscriptionScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        // The slash is part of the prefix, so a base address that merely continues with other
        // characters does not pass.
        QVERIFY(screen->url().startsWith(BuildSettings::proxySubscriptionBaseUrl() + QLatin1Char('/')));
        QVERIFY(!screen->untilDate().isEmpty());
        screen->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), screen->url());
        // Comparing the whole list also proves that opening the screen gave no message of its own.
        QCOMPARE(_messages, QStringList{MyAppState::instance()->text(QStringLiteral("proxyCopied"))});
    }
};

// The clipboard belongs to QGuiApplication, so the guiless main would not do here.
QTEST_MAIN(TestProxyScreen)
#include "tst_proxy_screen.moc"
