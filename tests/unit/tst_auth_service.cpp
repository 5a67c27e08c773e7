// The screens' authentication service: its records and messages, against the devserver.
#include "core/build_settings.h"
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "services/auth_service.h"
#include "services/device_identity.h"
#include "await_task.h"
#include "test_env.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {
// This pair signs in for real in loginAndLogout(). The rows of loginFailures_data() that install a
// fault reuse it, so the refusal they see comes from the fault and not from the credentials.
const QString kDemo = QStringLiteral("demo@tarvolix.test");
const QString kDemoPassword = QStringLiteral("demo-password-1");

// The text is looked up in the language in force at the moment of the call, so a test that
// switches the locale has to build its expectation after the switch.
QString say(const char *key)
{
    return AppLocalizations::of().text(QString::fromLatin1(key));
}

// The kind and the text a failure shows, or "ok".
QString shown(const std::optional<AuthFailure> &failure)
{
    // "ok" cannot be mistaken for a failure, because a failure's string starts with its kind as a
    // number and a colon.
    if (!failure)
        return QStringLiteral("ok");
    // Joining kind and text lets one QCOMPARE check both and print both on a mismatch: a kind with
    // the value 3 and the text "x" gives "3: x".
    return QString::number(int(failure->kind)) + QStringLiteral(": ") + failure->text();
}

// Builds the expected side by hand. Its format has to stay identical to the overload above, since
// the tests compare the two strings directly.
QString shown(AuthFailureKind kind, const QString &text)
{
    return QString::number(int(kind)) + QStringLiteral(": ") + text;
}
} // namespace

// Drives the static AuthService calls as the screens do and compares what comes back with the
// session, the metadata and the mails on the server's side. The server and the client are created
// once, and init() brings them back to a signed-out start before every test function and data row.
// Tests that need another client put it in through use(), and put the shared one back before a
// client local to the test goes out of scope.
class TestAuthService : public QObject {
    Q_OBJECT

private:
    TestEnv _env;
    // Both pointers are obtained from _env in initTestCase() and are not deleted here.
    DevServer *_server = nullptr;
    BackendClient *_client = nullptr;

    // The services resolve their client once; tests that swap it start them afresh.
    void use(BackendClient *client)
    {
        // The client goes in before the service forgets its old reference, so whatever resolves
        // next finds the new one.
        BackendClient::setInstanceForTesting(client);
        AuthService::resetForTesting();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Isolation comes first, so the server and the client are created inside it.
        QVERIFY(_env.isolate());
        _server = &_env.startServer();
        QVERIFY(_server->isReady());
        _client = _env.openSharedClient(TestEnv::Route::relay);
    }

    void init()
    {
        // Tests leave their traces behind: loginFailures() does not remove its fault rules, and
        // aNameThatIsNotTextIsNoName() overwrites the demo user's metadata. They rely on this
        // reset.
        _server->reset();
        // The shared client has to be back before the logout, because the logout acts on whichever
        // client the service resolves. It ends a session that the previous test left open.
        use(_client);
        awaitTask(AuthService::logout());
        // Removes the throwing handler of registerWithoutAnIdentity(). The provider is reset after
        // it, so nothing resolved under the old handler carries over into the next test.
        DeviceIdentityChannel::setHandler({});
        DeviceIdentityProvider::resetForTesting();
    }

    void notConfiguredStaysForTheRun()
    {
        use(nullptr);
        // The logout in init() may have reached the server. Clearing the record here makes the
        // final check speak for this test alone.
        _server->clearCalls();
        const QString expected = shown(AuthFailureKind::notConfigured, say("authNotConfigured"));
        QCOMPARE(shown(awaitTask(AuthService::login(kDemo, kDemoPassword)).failure), expected);
        // Opening the client later changes nothing: the reference was resolved at the first use.
        BackendClient::setInstanceForTesting(_client);
        QCOMPARE(shown(awaitTask(AuthService::login(kDemo, kDemoPassword)).failure), expected);
        const RegisterResult registered = awaitTask(AuthService::registerAccount(
            QStringLiteral("a@b.test"), QStringLiteral("A"), QStringLiteral("password-1")));
        QCOMPARE(registered.outcome, RegisterResult::Outcome::failed);
        QCOMPARE(shown(registered.failure), expected);
        QCOMPARE(shown(awaitTask(AuthService::resendConfirmation(QStringLiteral("a@b.test"))).failure), expected);
        QCOMPARE(shown(awaitTask(AuthService::resetPassword(QStringLiteral("a@b.test"))).failure), expected);
        // Without a client the queries answer as for a signed-out user instead of reporting an
        // error, and the logout below still has to complete.
        QVERIFY(!awaitTask(AuthService::isLoggedIn()));
        QCOMPARE(AuthService::currentUserEmail(), std::nullopt);
        QCOMPARE(AuthService::currentUserName(), std::nullopt);
        awaitTask(AuthService::logout());
        QVERIFY(_server->calls().isEmpty());
    }

    void loginAndLogout()
    {
        const SignInResult result = awaitTask(AuthService::login(kDemo, kDemoPassword));
        QCOMPARE(shown(result.failure), QStringLiteral("ok"));
        // The session is dereferenced without a check of its own: the comparison above returns
        // from the test if the login failed.
        QCOMPARE(result.accessToken, _client->currentSession()->accessToken);
        QVERIFY(awaitTask(AuthService::isLoggedIn()));
        QCOMPARE(AuthService::currentUserEmail(), std::optional<QString>(kDemo));
        QCOMPARE(AuthService::currentUserName(), std::optional<QString>(QStringLiteral("Demo User")));
        awaitTask(AuthService::logout());
        QVERIFY(!awaitTask(AuthService::isLoggedIn()));
        QCOMPARE(AuthService::currentUserEmail(), std::nullopt);
    }

    // A row names the credentials, the answer to force, and the expected kind and text. With an
    // empty fault the server's own refusal is what gets tested. The kind travels as an int and is
    // cast back in loginFailures().
    void loginFailures_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("fault"); // a JSON fault on /auth/v1/token, or empty
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message"); // "@key": that interface text
        QTest::newRow("wrong password") << kDemo << "wrong"
                                        << "" << int(AuthFailureKind::invalidCredentials) << "@authInvalidCredentials";
        QTest::newRow("unconfirmed") << "unconfirmed@tarvolix.test"
                                     << "unconfirmed-password-1"
                                     << "" << int(AuthFailureKind::emailNotConfirmed) << "@authEmailNotConfirmed";
        // The body is a JSON document inside a JSON string, so this rule answers 200 with an empty
        // object: a success that carries no session.
        QTest::newRow("answer without session") << kDemo << kDemoPassword << "{\"status\":200,\"body\":\"{}\"}"
                                                << int(AuthFailureKind::noSession) << "@authNoSession";
        // Two levels of escaping: the triple backslash and quote in the source become an escaped
        // quote in the rule, and a plain quote in the body. The client receives an object with the
        // code 429 and a msg, but no error_code.
        QTest::newRow("rate limited, by status")
            << kDemo << kDemoPassword
            << "{\"status\":429,\"body\":\"{\\\"code\\\":429,\\\"msg\\\":\\\"Request rate limit reached\\\"}\"}"
            << int(AuthFailureKind::rateLimited) << "@authRateLimited";
        // A refusal we have no text for shows the service's words.
        QTest::newRow("unknown refusal")
            << kDemo << kDemoPassword
            << "{\"status\":400,\"body\":\"{\\\"error_code\\\":\\\"odd\\\",\\\"msg\\\":\\\"Something odd\\\"}\"}"
            << int(AuthFailureKind::otherRefusal) << "Something odd";
        // The backend's own words and its status stay in the log.
        QTest::newRow("network failure") << kDemo << kDemoPassword << "{\"drop\":true}"
                                         << int(AuthFailureKind::unreachable) << "@authUnreachable";
        // The three server fault rows differ in their body: plain text that is not JSON, an empty
        // object, and an object with a msg. They end in the same kind and text, whereas the msg of
        // the status 400 row above is shown to the user.
        QTest::newRow("server fault, raw body")
            << kDemo << kDemoPassword << "{\"status\":500,\"body\":\"database is on fire\"}"
            << int(AuthFailureKind::serviceFailed) << "@serviceUnavailable";
        QTest::newRow("server fault, no message") << kDemo << kDemoPassword << "{\"status\":500,\"body\":\"{}\"}"
                                                  << int(AuthFailureKind::serviceFailed) << "@serviceUnavailable";
        QTest::newRow("server fault, own message")
            << kDemo << kDemoPassword << "{\"status\":503,\"body\":\"{\\\"msg\\\":\\\"upstream timeout\\\"}\"}"
            << int(AuthFailureKind::serviceFailed) << "@serviceUnavailable";
    }

    void loginFailures()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, fault);
        QFETCH(int, kind);
        QFETCH(QString, message);
        if (!fault.isEmpty()) {
            QJsonObject rule = QJsonDocument::fromJson(fault.toUtf8()).object();
            // QJsonDocument::fromJson() gives a null document for malformed text, and its object
            // is empty. Without this check a typing error in a row would install a rule that holds
            // nothing but the path.
            QVERIFY(!rule.isEmpty());
            rule.insert(QStringLiteral("path"), QStringLiteral("/auth/v1/token"));
            _server->fault(rule);
        }
        const SignInResult result = awaitTask(AuthService::login(email, password));
        // "@authNoSession" loses its mark and is looked up as authNoSession, while "Something odd"
        // has no mark and is compared as it stands.
        if (message.startsWith(QLatin1Char('@')))
            message = AppLocalizations::of().text(message.mid(1));
        QCOMPARE(shown(result.failure), shown(AuthFailureKind(kind), message));
        // A failed login must leave neither a token in the result nor a session in the client.
        QVERIFY(result.accessToken.isEmpty());
        QVERIFY(!awaitTask(AuthService::isLoggedIn()));
    }

    // No service at all: said as unreachable, with nothing that claims a retry.
    void aStoppedServiceIsUnreachable()
    {
        // The server is started just to obtain a real address and key. The client copies what it
        // needs from those calls' results before reset() ends the server, so the requests go to an
        // address where it no longer listens.
        auto stopped = std::make_unique<DevServer>();
        QVERIFY(stopped->isReady());
        BackendClient dead(stopped->directUrl(), stopped->anonKey());
        stopped.reset();
        use(&dead);
        const SignInResult signIn = awaitTask(AuthService::login(kDemo, kDemoPassword));
        QCOMPARE(shown(signIn.failure), shown(AuthFailureKind::unreachable, say("authUnreachable")));
        const RegisterResult signUp = awaitTask(AuthService::registerAccount(
            QStringLiteral("z@example.test"), QStringLiteral("Z"), QStringLiteral("password-1")));
        QCOMPARE(shown(signUp.failure), shown(AuthFailureKind::unreachable, say("authUnreachable")));
        // The client above is a local object, so the shared pointer is moved off it before the
        // scope ends.
        use(_client);
    }

    // Each known refusal has its own text in both languages, never the service's English.
    void refusalTextsInBothLanguages()
    {
        for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en")}) {
            // The locale is switched before the login, and both sides of the text comparison are
            // then produced in that language. The service's own words stay available in
            // serviceText whatever the language.
            MyAppState::instance()->setLocale(language);
            const SignInResult result = awaitTask(AuthService::login(kDemo, QStringLiteral("wrong")));
            QVERIFY(result.failure);
            QCOMPARE(result.failure->text(), AppLocalizations::of().text(QStringLiteral("authInvalidCredentials")));
            QVERIFY(result.failure->text() != QStringLiteral("Invalid login credentials"));
            QCOMPARE(result.failure->serviceText, QStringLiteral("Invalid login credentials"));
        }
        // init() does not touch the locale, so the tests that follow depend on this line.
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
    }

    void registerSignsInAndWritesTheFingerprint()
    {
        const QString email = QStringLiteral("fresh-%1@example.test").arg(QCoreApplication::applicationPid());
        const RegisterResult result =
            awaitTask(AuthService::registerAccount(email, QStringLiteral("Fresh Name"), QStringLiteral("password-1")));
        QCOMPARE(result.outcome, RegisterResult::Outcome::signedIn);
        QCOMPARE(result.accessToken, _client->currentSession()->accessToken);
        const QVariantMap metadata = _client->currentUser()->userMetadata;
        QCOMPARE(metadata.value(QStringLiteral("name")).toString(), QStringLiteral("Fresh Name"));
        // The identity is resolved again here, after the registration, and has to give the id that
        // was stored with the account.
        QCOMPARE(metadata.value(QStringLiteral("device_fingerprint")).toString(),
                 awaitTask(DeviceIdentityProvider::resolve()).deviceId);
        QCOMPARE(AuthService::currentUserName(), std::optional<QString>(QStringLiteral("Fresh Name")));

        // Signing out first makes the second attempt start without a session. It uses the same
        // address with another name, so the address alone causes the refusal.
        awaitTask(AuthService::logout());
        const RegisterResult again =
            awaitTask(AuthService::registerAccount(email, QStringLiteral("Other"), QStringLiteral("password-1")));
        QCOMPARE(again.outcome, RegisterResult::Outcome::failed);
        QCOMPARE(shown(again.failure), shown(AuthFailureKind::alreadyRegistered, say("authAlreadyRegistered")));
    }

    void registerRefusesAShortPassword()
    {
        const RegisterResult result = awaitTask(AuthService::registerAccount(
            QStringLiteral("short@example.test"), QStringLiteral("S"), QStringLiteral("abc")));
        QCOMPARE(result.outcome, RegisterResult::Outcome::failed);
        // The interface text holds the placeholder {n}. Filling it from the service's own constant
        // keeps this expectation right if the minimum changes, as long as the three characters of
        // "abc" stay below it.
        QCOMPARE(shown(result.failure),
                 shown(AuthFailureKind::weakPassword,
                       say("authWeakPassword")
                           .replace(QStringLiteral("{n}"), QString::number(AuthService::minimumPasswordLength))));
    }

    void registerWithoutAnIdentity()
    {
        // The unreachable co_return is what makes this lambda a coroutine. Its exception is
        // therefore kept in the task and surfaces where the task is awaited; without the co_return
        // it would be thrown by the call itself.
        DeviceIdentityChannel::setHandler([](QString) -> QCoro::Task<QVariant> {
            throw std::runtime_error("host broke");
            co_return QVariant();
        });
        const QString email = QStringLiteral("noid-%1@example.test").arg(QCoreApplication::applicationPid());
        const RegisterResult result =
            awaitTask(AuthService::registerAccount(email, QStringLiteral("No Id"), QStringLiteral("password-1")));
        QCOMPARE(result.outcome, RegisterResult::Outcome::signedIn);
        // Comparing the whole map also rules out a device_fingerprint entry with an empty value: a
        // failed identity leaves the key out and does not stop the registration.
        QCOMPARE(_client->currentUser()->userMetadata,
                 (QVariantMap{{QStringLiteral("name"), QStringLiteral("No Id")}}));
    }

    void registerAnsweredWithNothing()
    {
        // An empty object with status 200 counts as noUser for a registration, while the same
        // answer to a login counts as noSession.
        _server->fault({{QStringLiteral("path"), QStringLiteral("/auth/v1/signup")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("body"), QStringLiteral("{}")}});
        const RegisterResult result = awaitTask(AuthService::registerAccount(
            QStringLiteral("x@example.test"), QStringLiteral("X"), QStringLiteral("password-1")));
        QCOMPARE(result.outcome, RegisterResult::Outcome::failed);
        QCOMPARE(shown(result.failure), shown(AuthFailureKind::noUser, say("authRegistrationFailed")));
    }

    void confirmationMails()
    {
        // A second server is needed because the shared one signs a new account in at once. With
        // this option the account has to be confirmed first.
        DevServer confirming({QStringLiteral("--confirm-email")});
        QVERIFY(confirming.isReady());
        BackendClient other(confirming.directUrl(), confirming.anonKey());
        use(&other);
        const QString email = QStringLiteral("Mixed.Case@Example.test");
        const RegisterResult result =
            awaitTask(AuthService::registerAccount(email, QStringLiteral("M"), QStringLiteral("password-1")));
        QCOMPARE(result.outcome, RegisterResult::Outcome::needsConfirmation);
        // The address comes back as it was typed, with its capitals.
        QCOMPARE(result.confirmationAddress, email);
        QVERIFY(!awaitTask(AuthService::isLoggedIn()));

        QCOMPARE(shown(awaitTask(AuthService::resendConfirmation(email)).failure), QStringLiteral("ok"));
        QCOMPARE(shown(awaitTask(AuthService::resetPassword(email)).failure), QStringLiteral("ok"));
        const QJsonArray mails = confirming.outbox();
        // The registration sent the first mail, the resend the second and the password reset the
        // third. The size is checked before the entries are read by index.
        QCOMPARE(mails.size(), 3);
        QCOMPARE(mails.at(1).toObject().value(QLatin1String("kind")).toString(), QStringLiteral("signup"));
        QCOMPARE(mails.at(2).toObject().value(QLatin1String("kind")).toString(), QStringLiteral("recovery"));
        QString site = BuildSettings::downloadSiteUrl();
        // Strips every trailing slash, so the expected address has exactly one slash before "auth"
        // however the setting is written.
        while (site.endsWith(QLatin1Char('/')))
            site.chop(1);
        QCOMPARE(mails.at(2).toObject().value(QLatin1String("redirect_to")).toString(), site + QStringLiteral("/auth"));

        const AuthRequestResult refused = awaitTask(AuthService::resendConfirmation(QStringLiteral("not an address")));
        QCOMPARE(shown(refused.failure), shown(AuthFailureKind::invalidEmail, say("authInvalidEmail")));
        QCOMPARE(refused.failure->serviceText, QStringLiteral("Unable to validate email address: invalid format"));
        use(_client);
    }

    void aNameThatIsNotTextIsNoName()
    {
        // The first map selects the demo user's row and the second replaces its metadata. This
        // happens before the login, so the signed-in user carries the number 42, which must not
        // turn into the name "42".
        _server->set(QStringLiteral("users"), {{QStringLiteral("email"), kDemo}},
                     {{QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("name"), 42}}}});
        awaitTask(AuthService::login(kDemo, kDemoPassword));
        QCOMPARE(AuthService::currentUserEmail(), std::optional<QString>(kDemo));
        QCOMPARE(AuthService::currentUserName(), std::nullopt);
    }
};

// Runs the class with a QCoreApplication, without a GUI. Since the Q_OBJECT class is defined in a
// .cpp file, its moc output has to be included below for the program to link.
QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
