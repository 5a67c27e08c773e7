// The screens' authentication service: its records and messages, against the devserver.
#include "core/build_settings.h"
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "services/auth_service.h"
#include "services/device_identity.h"
#include "await_task.h"
#include "test_env.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {
// The account behind these tests. The devserver has to know it with this password and with the
// display name "Demo User", which loginAndLogout checks.
const QString kDemo = QStringLiteral("demo@tarvolix.test");
const QString kDemoPassword = QStringLiteral("demo-password-1");

// The whole record expected for a refusal. Comparing complete maps also proves that no other key,
// such as a token, came along with the message.
QVariantMap messageRecord(const QString &text)
{
    return {{QStringLiteral("message"), text}};
}
} // namespace

// The slots share one devserver and one client, both set up in initTestCase. Qt Test runs init()
// before each slot and each data row, so a slot may leave faults, edited users or a session behind
// without disturbing the next one.
class TestAuthService : public QObject {
    Q_OBJECT

private:
    TestEnv _env;
    // Points at the server that startServer() hands out by reference; nothing in this class
    // deletes it.
    DevServer *_server = nullptr;
    BackendClient *_client = nullptr;

    // The services resolve their client once; tests that swap it start them afresh.
    void use(BackendClient *client)
    {
        BackendClient::setInstanceForTesting(client);
        // Without this reset the service would go on using the client it resolved earlier, which
        // is the behaviour notConfiguredStaysForTheRun checks.
        AuthService::resetForTesting();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Isolation comes before the server and the client are opened. A failed check here returns
        // at once, and Qt Test then skips the test slots.
        QVERIFY(_env.isolate());
        _server = &_env.startServer();
        QVERIFY(_server->isReady());
        _client = _env.openSharedClient(TestEnv::Route::relay);
    }

    void init()
    {
        // Several slots add faults without a "times" limit or edit the demo user, and leave the
        // cleanup to this call.
        _server->reset();
        // The shared client has to be back before the logout below, because a slot may have ended
        // early with another client, or none, installed.
        use(_client);
        awaitTask(AuthService::logout());
        // Takes out the handler that registerWithoutAnIdentity installs, so that its exception
        // does not reach later registrations.
        DeviceIdentityChannel::setHandler({});
        DeviceIdentityProvider::resetForTesting();
    }

    void notConfiguredStaysForTheRun()
    {
        use(nullptr);
        // Whatever init() sent is dropped from the log here, so the check for an empty log at the
        // end covers this slot alone.
        _server->clearCalls();
        const QVariantMap expected = messageRecord(QStringLiteral("Backend is not configured."));
        // This is the first use after the reset: the service finds no client and holds on to that
        // result.
        QCOMPARE(awaitTask(AuthService::login(kDemo, kDemoPassword)), expected);
        // Opening the client later changes nothing: the reference was resolved at the first use.
        BackendClient::setInstanceForTesting(_client);
        QCOMPARE(awaitTask(AuthService::login(kDemo, kDemoPassword)), expected);
        QCOMPARE(awaitTask(AuthService::registerAccount(QStringLiteral("a@b.test"), QStringLiteral("A"),
                                                        QStringLiteral("password-1"))),
                 expected);
        QCOMPARE(awaitTask(AuthService::resendConfirmation(QStringLiteral("a@b.test"))), expected);
        QCOMPARE(awaitTask(AuthService::resetPassword(QStringLiteral("a@b.test"))), expected);
        // The queries have no record to carry a message, so without a client they answer as if
        // nobody were logged in.
        QVERIFY(!awaitTask(AuthService::isLoggedIn()));
        QCOMPARE(AuthService::currentUserEmail(), std::nullopt);
        QCOMPARE(AuthService::currentUserName(), std::nullopt);
        awaitTask(AuthService::logout());
        // Even with a working client installed halfway through, not one request reached the
        // server.
        QVERIFY(_server->calls().isEmpty());
    }

    void loginAndLogout()
    {
        const QVariantMap record = awaitTask(AuthService::login(kDemo, kDemoPassword));
        // Comparing the full key list shows that a successful login carries the token and no
        // message beside it.
        QCOMPARE(record.keys(), QStringList{QStringLiteral("token")});
        QCOMPARE(record.value(QStringLiteral("token")).toString(), _client->currentSession()->accessToken);
        QVERIFY(awaitTask(AuthService::isLoggedIn()));
        // QCOMPARE needs the same type on both sides, hence the explicit optional around the
        // expected value.
        QCOMPARE(AuthService::currentUserEmail(), std::optional<QString>(kDemo));
        QCOMPARE(AuthService::currentUserName(), std::optional<QString>(QStringLiteral("Demo User")));
        awaitTask(AuthService::logout());
        QVERIFY(!awaitTask(AuthService::isLoggedIn()));
        QCOMPARE(AuthService::currentUserEmail(), std::nullopt);
    }

    void loginFailures_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("fault");   // a JSON fault on /auth/v1/token, or empty
        QTest::addColumn<QString>("message"); // "@key": that interface text
        QTest::newRow("wrong password") << kDemo << "wrong"
                                        << ""
                                        << "Invalid login credentials";
        // A different message from the wrong password's, so the refusal tells the user about the
        // state of the account.
        QTest::newRow("unconfirmed") << "unconfirmed@tarvolix.test"
                                     << "unconfirmed-password-1"
                                     << ""
                                     << "Email not confirmed";
        // The HTTP call succeeds with status 200 but the body has no session. The service has to
        // report a failure instead of a record with an empty token.
        QTest::newRow("answer without session") << kDemo << kDemoPassword << "{\"status\":200,\"body\":\"{}\"}"
                                                << "Login failed. No session.";
        // The backend's own words and its status stay in the log.
        QTest::newRow("network failure") << kDemo << kDemoPassword << "{\"drop\":true}"
                                         << "@serviceUnreachable";
        QTest::newRow("server fault, raw body")
            << kDemo << kDemoPassword << "{\"status\":500,\"body\":\"database is on fire\"}"
            << "@serviceUnavailable";
        QTest::newRow("server fault, no message") << kDemo << kDemoPassword << "{\"status\":500,\"body\":\"{}\"}"
                                                  << "@serviceUnavailable";
        // The body is JSON inside a JSON string, hence the double escaping. Once the fault is
        // parsed, the server answers 503 with {"msg":"upstream timeout"}, and that text must not
        // appear in the record.
        QTest::newRow("server fault, own message")
            << kDemo << kDemoPassword << "{\"status\":503,\"body\":\"{\\\"msg\\\":\\\"upstream timeout\\\"}\"}"
            << "@serviceUnavailable";
    }

    void loginFailures()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        if (!fault.isEmpty()) {
            QJsonObject rule = QJsonDocument::fromJson(fault.toUtf8()).object();
            // The rows give just the answer and the path is added here: {"drop":true} becomes a
            // rule that drops requests to the token route.
            rule.insert(QStringLiteral("path"), QStringLiteral("/auth/v1/token"));
            _server->fault(rule);
        }
        const QVariantMap record = awaitTask(AuthService::login(email, password));
        QCOMPARE(record.keys(), QStringList{QStringLiteral("message")});
        // "@serviceUnreachable" is looked up as "serviceUnreachable", so the row does not repeat
        // the wording of the interface text.
        if (message.startsWith(QLatin1Char('@')))
            message = AppLocalizations::of().text(message.mid(1));
        QCOMPARE(record.value(QStringLiteral("message")).toString(), message);
        QVERIFY(!awaitTask(AuthService::isLoggedIn()));
    }

    void registerSignsInAndWritesTheFingerprint()
    {
        // The process id keeps the address different from one test process to the next.
        const QString email = QStringLiteral("fresh-%1@example.test").arg(QCoreApplication::applicationPid());
        const QVariantMap record =
            awaitTask(AuthService::registerAccount(email, QStringLiteral("Fresh Name"), QStringLiteral("password-1")));
        QCOMPARE(record.keys(), QStringList{QStringLiteral("token")});
        const QVariantMap metadata = _client->currentUser()->userMetadata;
        QCOMPARE(metadata.value(QStringLiteral("name")).toString(), QStringLiteral("Fresh Name"));
        // Resolving the identity again has to give the same device id that was sent with the
        // registration.
        QCOMPARE(metadata.value(QStringLiteral("device_fingerprint")).toString(),
                 awaitTask(DeviceIdentityProvider::resolve()).deviceId);
        QCOMPARE(AuthService::currentUserName(), std::optional<QString>(QStringLiteral("Fresh Name")));

        // The second attempt starts logged out and uses another name, so the refusal comes from
        // the address alone.
        awaitTask(AuthService::logout());
        const QVariantMap again =
            awaitTask(AuthService::registerAccount(email, QStringLiteral("Other"), QStringLiteral("password-1")));
        QCOMPARE(again, messageRecord(QStringLiteral("User already registered")));
    }

    void registerWithoutAnIdentity()
    {
        DeviceIdentityChannel::setHandler([](QString) -> QCoro::Task<QVariant> {
            throw std::runtime_error("host broke");
            // Not reached, but co_return is what makes this lambda a coroutine. Without it the
            // exception would leave the call itself instead of being delivered when the task is
            // awaited.
            co_return QVariant();
        });
        const QString email = QStringLiteral("noid-%1@example.test").arg(QCoreApplication::applicationPid());
        const QVariantMap record =
            awaitTask(AuthService::registerAccount(email, QStringLiteral("No Id"), QStringLiteral("password-1")));
        QVERIFY(record.contains(QStringLiteral("token")));
        // Comparing the whole map proves that the fingerprint key is left out, not sent with an
        // empty value, and that registration goes through without it.
        QCOMPARE(_client->currentUser()->userMetadata,
                 (QVariantMap{{QStringLiteral("name"), QStringLiteral("No Id")}}));
    }

    void registerAnsweredWithNothing()
    {
        // A 200 answer with neither user nor session fits neither outcome, signed in or waiting
        // for confirmation, so it has to end as a failure message.
        _server->fault({{QStringLiteral("path"), QStringLiteral("/auth/v1/signup")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("body"), QStringLiteral("{}")}});
        QCOMPARE(awaitTask(AuthService::registerAccount(QStringLiteral("x@example.test"), QStringLiteral("X"),
                                                        QStringLiteral("password-1"))),
                 messageRecord(QStringLiteral("Registration failed")));
    }

    void confirmationMails()
    {
        DevServer confirming({QStringLiteral("--confirm-email")});
        QVERIFY(confirming.isReady());
        // Declared after the server it talks to, so it is destroyed first.
        BackendClient other(confirming.directUrl(), confirming.anonKey());
        use(&other);
        // Mixed case on purpose: the record below has to return the address exactly as it was
        // typed.
        const QString email = QStringLiteral("Mixed.Case@Example.test");
        const QVariantMap record =
            awaitTask(AuthService::registerAccount(email, QStringLiteral("M"), QStringLiteral("password-1")));
        QCOMPARE(record,
                 (QVariantMap{{QStringLiteral("needsEmailConfirmation"), true}, {QStringLiteral("email"), email}}));
        QVERIFY(!awaitTask(AuthService::isLoggedIn()));

        QCOMPARE(awaitTask(AuthService::resendConfirmation(email)), (QVariantMap{{QStringLiteral("ok"), true}}));
        QCOMPARE(awaitTask(AuthService::resetPassword(email)), (QVariantMap{{QStringLiteral("ok"), true}}));
        const QJsonArray mails = confirming.outbox();
        // Three mails in order: index 0 from the registration itself, 1 from the resend, 2 from
        // the password reset.
        QCOMPARE(mails.size(), 3);
        QCOMPARE(mails.at(1).toObject().value(QLatin1String("kind")).toString(), QStringLiteral("signup"));
        QCOMPARE(mails.at(2).toObject().value(QLatin1String("kind")).toString(), QStringLiteral("recovery"));
        QString site = BuildSettings::downloadSiteUrl();
        // Strips every trailing slash, so that "site//" plus "/auth" gives "site/auth" with a
        // single slash.
        while (site.endsWith(QLatin1Char('/')))
            site.chop(1);
        QCOMPARE(mails.at(2).toObject().value(QLatin1String("redirect_to")).toString(), site + QStringLiteral("/auth"));

        const QVariantMap refused = awaitTask(AuthService::resendConfirmation(QStringLiteral("not an address")));
        QCOMPARE(refused, messageRecord(QStringLiteral("Unable to validate email address: invalid format")));
        // The local client is destroyed when this slot returns, so the service must stop pointing
        // at it first.
        use(_client);
    }

    void aNameThatIsNotTextIsNoName()
    {
        // Edited before the login, since the user's metadata reaches the client with the session.
        _server->set(QStringLiteral("users"), {{QStringLiteral("email"), kDemo}},
                     {{QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("name"), 42}}}});
        awaitTask(AuthService::login(kDemo, kDemoPassword));
        QCOMPARE(AuthService::currentUserEmail(), std::optional<QString>(kDemo));
        // The number 42 is not turned into the text "42"; the name counts as absent, while the
        // email above still works.
        QCOMPARE(AuthService::currentUserName(), std::nullopt);
    }
};

// Runs on a QCoreApplication: the tasks get their event loop and no display is needed.
QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
