// The sign-in screen's flows against the development service.
#include "await_task.h"
#include "log_capture.h"
#include "test_env.h"

#include "l10n/my_app_state.h"
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "screens/entry/login_screen_state.h"
#include "services/auth_service.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QCoroTask>

#include <memory>

namespace {

// Expected texts are looked up by key in the English catalogue, so a change of wording there does
// not break these tests.
QString en(const char *key)
{
    return AppLocalizations(QStringLiteral("en")).text(QString::fromLatin1(key));
}

} // namespace

// Most tests fill a fresh LoginScreenState, attach spies to its signals, await one of its flows,
// and then compare the signals with the requests and mails the development server recorded. The
// server and the signed-in session outlive a single test, so init() clears both before every test
// and data row. The exact call and mail counts rely on that.
class TestLoginFlow : public QObject {
    Q_OBJECT

private:
    TestEnv _env;
    // Null until initTestCase() has started the server; TestEnv hands it out by reference and
    // stops it again, so it is not deleted here.
    DevServer *_server = nullptr;

    int callsTo(const QString &route) { return int(_server->callsTo(route).size()); }

private Q_SLOTS:
    // The order counts: the environment is isolated before anything starts, and the shared client
    // opens only once the server is ready. The locale is fixed to English because en() supplies
    // the expected texts.
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        _server = &_env.startServer();
        QVERIFY(_server->isReady());
        _env.openSharedClient();
        MyAppState::instance()->setLocale(QStringLiteral("en"));
    }

    void init()
    {
        // Log out before the reset, so that a request made by the logout cannot show up in the
        // next test's counts.
        awaitTask(AuthService::logout());
        _server->reset();
    }

    void missingInputAsksFirst_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("nothing") << ""
                                 << "";
        // An address of spaces counts as missing, unlike a password of spaces, which signInOutcome
        // sends to the service.
        QTest::newRow("blank address") << "   "
                                       << "demo-password-1";
        QTest::newRow("no password") << "demo@tarvolix.test"
                                     << "";
    }
    void missingInputAsksFirst()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        LoginScreenState state;
        state.setEmail(email);
        state.setPassword(password);
        // The spies are attached before the flow starts, since it may emit before its first
        // suspension.
        QSignalSpy messages(&state, &LoginScreenState::message);
        QSignalSpy signedIn(&state, &LoginScreenState::signedIn);
        awaitTask(state.signInFlow());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), en("loginMissingFields"));
        QCOMPARE(signedIn.size(), 0);
        // The input is refused on the spot, without asking the service.
        QCOMPARE(callsTo(QStringLiteral("/auth/v1/token")), 0);
    }

    void signInOutcome_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown"); // empty: signed in, nothing shown
        QTest::newRow("address trimmed") << "  demo@tarvolix.test \t"
                                         << "demo-password-1"
                                         << "";
        QTest::newRow("wrong password") << "demo@tarvolix.test"
                                        << "demo-password-2" << en("authInvalidCredentials");
        // Spaces may be part of a password, so they are sent as typed and the service refuses them
        // as a wrong one.
        QTest::newRow("password never trimmed") << "demo@tarvolix.test"
                                                << " demo-password-1 " << en("authInvalidCredentials");
        QTest::newRow("blank password is sent") << "demo@tarvolix.test"
                                                << "   " << en("authInvalidCredentials");
        QTest::newRow("unconfirmed address") << "unconfirmed@tarvolix.test"
                                             << "unconfirmed-password-1" << en("authEmailNotConfirmed");
    }
    void signInOutcome()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        LoginScreenState state;
        state.setEmail(email);
        state.setPassword(password);
        QSignalSpy messages(&state, &LoginScreenState::message);
        QSignalSpy signedIn(&state, &LoginScreenState::signedIn);
        awaitTask(state.signInFlow());
        // Every row reaches the service exactly once, the refused ones too; this sets them apart
        // from missing input.
        QCOMPARE(callsTo(QStringLiteral("/auth/v1/token")), 1);
        if (shown.isEmpty()) {
            QCOMPARE(signedIn.size(), 1);
            QCOMPARE(messages.size(), 0);
            // The first row typed spaces and a tab around the address, and the session must hold
            // it without them.
            QCOMPARE(AuthService::currentUserEmail().value_or(QString()), QStringLiteral("demo@tarvolix.test"));
        } else {
            QCOMPARE(signedIn.size(), 0);
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages.first().first().toString(), shown);
        }
        // Only an unconfirmed address is offered a new confirmation e-mail.
        QCOMPARE(state.unconfirmedAddress().isEmpty(), shown != en("authEmailNotConfirmed"));
    }

    // Refused as unconfirmed, the user sends the confirmation again from here.
    void anUnconfirmedAddressCanHaveItsMailSentAgain()
    {
        // The resend needs this refusal first: it is what fills unconfirmedAddress(), here with
        // the spaces cut off.
        LoginScreenState state;
        state.setEmail(QStringLiteral(" unconfirmed@tarvolix.test "));
        state.setPassword(QStringLiteral("unconfirmed-password-1"));
        awaitTask(state.signInFlow());
        QCOMPARE(state.unconfirmedAddress(), QStringLiteral("unconfirmed@tarvolix.test"));
        // Attached only after the sign-in, so the refusal's own message is not counted with the
        // resend's.
        QSignalSpy messages(&state, &LoginScreenState::message);
        // The flow runs up to its first suspension before it returns the task, so resending() is
        // already true on the next line.
        auto running = state.resendFlow();
        QVERIFY(state.resending());
        state.resendConfirmation(); // a second tap while the first runs
        // The task can only be moved, not copied. Once it is done, one message and one mail show
        // that the second tap was dropped.
        awaitTask(std::move(running));
        QVERIFY(!state.resending());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), en("confirmEmailResent"));
        const QJsonArray mails = _server->outbox();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.first().toObject().value(QStringLiteral("to")).toString(),
                 QStringLiteral("unconfirmed@tarvolix.test"));
        QCOMPARE(mails.first().toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("signup"));
        // Another address is not the one refused: the offer goes.
        state.setEmail(QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(state.unconfirmedAddress(), QString());
    }

    void aResendTheServiceRefusesSaysSo_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("shown");
        // Only this row has an error code in its body, and it gets a text of its own; a bare 500
        // or a lost connection falls back to the general one.
        QTest::newRow("rate limited")
            << QJsonObject{{"status", 429},
                           {"body",
                            "{\"error_code\":\"over_email_send_rate_limit\",\"msg\":\"email rate limit exceeded\"}"}}
            << en("authRateLimited");
        QTest::newRow("500") << QJsonObject{{"status", 500}} << en("confirmEmailResendFailed");
        QTest::newRow("dropped") << QJsonObject{{"drop", true}} << en("confirmEmailResendFailed");
    }
    void aResendTheServiceRefusesSaysSo()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, shown);
        LoginScreenState state;
        state.setEmail(QStringLiteral("unconfirmed@tarvolix.test"));
        state.setPassword(QStringLiteral("unconfirmed-password-1"));
        awaitTask(state.signInFlow());
        // The rows say only how the request fails; the path is added here for all of them.
        fault.insert("path", "/auth/v1/resend");
        _server->fault(fault);
        QSignalSpy messages(&state, &LoginScreenState::message);
        awaitTask(state.resendFlow());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), shown);
        // The second argument of message tells the screen which style to show the text in.
        QCOMPARE(messages.first().at(1).toString(), QStringLiteral("error"));
        QVERIFY(_server->outbox().isEmpty());
    }

    void failureOfTheServiceIsShown()
    {
        // The connection is dropped without an answer. The test asks only for some text, not for a
        // certain wording.
        _server->fault(
            QJsonObject{{QStringLiteral("path"), QStringLiteral("/auth/v1/token")}, {QStringLiteral("drop"), true}});
        LoginScreenState state;
        state.setEmail(QStringLiteral("demo@tarvolix.test"));
        state.setPassword(QStringLiteral("demo-password-1"));
        QSignalSpy messages(&state, &LoginScreenState::message);
        QSignalSpy signedIn(&state, &LoginScreenState::signedIn);
        awaitTask(state.signInFlow());
        QCOMPARE(signedIn.size(), 0);
        QCOMPARE(messages.size(), 1);
        QVERIFY(!messages.first().first().toString().isEmpty());
    }

    void noPasswordReachesTheLog()
    {
        // The time in milliseconds makes the string unique, so a match in the log can come only
        // from this password.
        const QString secret = QStringLiteral("unmistakable-secret-%1").arg(QDateTime::currentMSecsSinceEpoch());
        QStringList logged;
        {
            const LogCapture capture;
            // One address the service knows and one it does not, both with the wrong password, so
            // both refusals are searched for the secret.
            for (const QString &email :
                 {QStringLiteral("demo@tarvolix.test"), QStringLiteral("nobody@tarvolix.test")}) {
                LoginScreenState state;
                state.setEmail(email);
                state.setPassword(secret);
                awaitTask(state.signInFlow());
            }
            // Read while the capture is still alive, as it ends with this block.
            logged = LogCapture::lines();
        }
        // Without this an empty log would pass the loop below and prove nothing.
        QVERIFY(!logged.isEmpty());
        for (const QString &line : std::as_const(logged))
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    void resetNeedsAnAddress()
    {
        LoginScreenState state;
        // Tabs and spaces alone count as no address, so no request goes out and the running flag
        // is off again afterwards.
        state.setEmail(QStringLiteral(" \t "));
        QSignalSpy messages(&state, &LoginScreenState::message);
        awaitTask(state.resetFlow());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), en("resetNeedEmail"));
        QVERIFY(!state.resetRunning());
        QCOMPARE(callsTo(QStringLiteral("/auth/v1/recover")), 0);
    }

    void resetSendsOneMailAndIgnoresTapsMeanwhile()
    {
        // The delay keeps the first request open long enough for the second tap to arrive while it
        // is pending.
        _server->fault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/auth/v1/recover")},
                                   {QStringLiteral("delay_ms"), 300}});
        LoginScreenState state;
        state.setEmail(QStringLiteral("  demo@tarvolix.test "));
        QSignalSpy messages(&state, &LoginScreenState::message);
        auto running = state.resetFlow();
        QVERIFY(state.resetRunning());
        state.requestReset(); // a second tap while the first runs
        awaitTask(std::move(running));
        QVERIFY(!state.resetRunning());
        // A second tap that got through would make this 2 and also add a message and a mail.
        QCOMPARE(callsTo(QStringLiteral("/auth/v1/recover")), 1);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), en("resetSent") + QLatin1Char('\n') + en("resetSentHint"));
        QCOMPARE(messages.first().at(1).toString(), QStringLiteral("success")); // good news, not the error style
        const QJsonArray mails = _server->outbox();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.first().toObject().value(QStringLiteral("to")).toString(), QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(mails.first().toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("recovery"));
    }

    void resetFailureHidesTheBackendText()
    {
        // The service's own words are in the body. The user must see only the general text, while
        // the log gets a single line about the failure.
        _server->fault(
            QJsonObject{{QStringLiteral("path"), QStringLiteral("/auth/v1/recover")},
                        {QStringLiteral("status"), 429},
                        {QStringLiteral("body"), QStringLiteral("{\"msg\":\"email rate limit exceeded\"}")}});
        LoginScreenState state;
        state.setEmail(QStringLiteral("demo@tarvolix.test"));
        QSignalSpy messages(&state, &LoginScreenState::message);
        QStringList logged;
        {
            const LogCapture capture;
            awaitTask(state.resetFlow());
            logged = LogCapture::containing(QStringLiteral("loginScreen: reset request failed — "));
        }
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), en("resetFailed"));
        QCOMPARE(messages.first().at(1).toString(), QStringLiteral("error"));
        QVERIFY(!state.resetRunning());
        QCOMPARE(logged.size(), 1);
        QVERIFY(logged.first().startsWith(QStringLiteral("loginScreen: reset request failed — ")));
    }

    void closingDuringAResetDropsTheAnswer()
    {
        // The answer is held back for 300 ms, so the screen is deleted while the request is still
        // on its way.
        _server->fault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/auth/v1/recover")},
                                   {QStringLiteral("delay_ms"), 300}});
        // On the heap, because the test has to destroy it in the middle of its own flow.
        auto *state = new LoginScreenState;
        state->setEmail(QStringLiteral("demo@tarvolix.test"));
        int messages = 0;
        QObject::connect(state, &LoginScreenState::message, [&] { ++messages; });
        auto running = state->resetFlow();
        delete state;
        // The task outlives its screen and is still awaited, so the late answer has time to
        // arrive. The flow must then finish without touching the deleted object or emitting a
        // message.
        awaitTask(std::move(running));
        QCOMPARE(messages, 0);
    }

    void cleanupTestCase()
    {
        // Log out while the server still runs, as the logout may need to reach it.
        awaitTask(AuthService::logout());
        _env.stopServer();
    }
};

// A QCoreApplication is enough for the screen's state and the network, so the test needs no
// display.
QTEST_GUILESS_MAIN(TestLoginFlow)
#include "tst_login_flow.moc"
