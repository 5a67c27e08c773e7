// The registration flow when the service asks for e-mail confirmation first.
#include "await_task.h"
#include "log_capture.h"
#include "test_env.h"

#include "l10n/my_app_state.h"
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "screens/entry/register_screen_state.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QCoroTask>

#include <memory>

namespace {

// Drives RegisterScreenState against a development server started with --confirm-email, so that a
// registration ends on a confirmation view. initTestCase isolates the environment, starts the
// server and then opens the shared client; init resets the server before each test. signUp takes a
// fresh state as far as the confirm view, and the tests go on from there with a resend or the way
// to sign-in. They judge by the state's signals and getters and by the mails the server has put in
// its outbox.
QString en(const char *key)
{
    return AppLocalizations(QStringLiteral("en")).text(QString::fromLatin1(key));
}

} // namespace

class TestRegisterConfirm : public QObject {
    Q_OBJECT

private:
    TestEnv _env;
    DevServer *_server = nullptr;

    // Adds one for a mail only if both recipient and kind match. The address is compared exactly,
    // so a mail sent to an untrimmed address would not count.
    int mailsTo(const QString &address)
    {
        int n = 0;
        for (const auto &mail : _server->outbox())
            n += mail.toObject().value(QStringLiteral("to")).toString() == address
                && mail.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("signup");
        return n;
    }

    // Signs up and lands on the confirm view.
    void signUp(RegisterScreenState &state, const QString &typed)
    {
        state.setName(QStringLiteral("Careful Person"));
        state.setEmail(typed);
        state.setPassword(QStringLiteral("careful-password-1"));
        awaitTask(state.registerFlow());
        QVERIFY(state.confirmation());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        _server = &_env.startServer({QStringLiteral("--confirm-email")});
        QVERIFY(_server->isReady());
        _env.openSharedClient();
        // The messages are compared with en(), which reads the English texts, so the application
        // has to run in English too.
        MyAppState::instance()->setLocale(QStringLiteral("en"));
    }

    void init() { _server->reset(); }

    void confirmViewShowsTheTrimmedAddress()
    {
        RegisterScreenState state;
        QSignalSpy messages(&state, &RegisterScreenState::message);
        signUp(state, QStringLiteral("  careful@tarvolix.test "));
        QCOMPARE(state.confirmationAddress(), QStringLiteral("careful@tarvolix.test"));
        QCOMPARE(state.step(), 0);
        QVERIFY(!state.registering());
        QCOMPARE(messages.size(), 0);
        QCOMPARE(mailsTo(QStringLiteral("careful@tarvolix.test")), 1);
    }

    void resendSendsAgain()
    {
        RegisterScreenState state;
        signUp(state, QStringLiteral("again@tarvolix.test"));
        // Attached after signUp, so only what the resend reports is counted.
        QSignalSpy messages(&state, &RegisterScreenState::message);
        // Kept without waiting for it: the busy flag must already be set when resendFlow hands
        // back its task.
        auto running = state.resendFlow();
        QVERIFY(state.resending());
        state.resend(); // ignored while the first runs
        awaitTask(std::move(running));
        QVERIFY(!state.resending());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), en("confirmEmailResent"));
        QCOMPARE(messages.first().at(1).toString(), QStringLiteral("success"));
        // One mail from the sign-up and one from the first resend; a second resend that was not
        // ignored would make it 3.
        QCOMPARE(mailsTo(QStringLiteral("again@tarvolix.test")), 2);
    }

    void failedResendIsLoggedNotShown()
    {
        RegisterScreenState state;
        signUp(state, QStringLiteral("later@tarvolix.test"));
        // Set only after signUp has passed; from here the resend address answers 429 with a text
        // of the server's own, which must not reach the user.
        _server->fault(QJsonObject{
            {QStringLiteral("path"), QStringLiteral("/auth/v1/resend")},
            {QStringLiteral("status"), 429},
            {QStringLiteral("body"),
             QStringLiteral("{\"msg\":\"For security purposes, you can only request this after 60 seconds.\"}")}});
        QSignalSpy messages(&state, &RegisterScreenState::message);
        QStringList logged;
        {
            // The log lines are collected while the capture is still alive, hence the inner block.
            const LogCapture capture;
            awaitTask(state.resendFlow());
            logged = LogCapture::containing(QStringLiteral("registerScreen: resend failed — "));
        }
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), en("confirmEmailResendFailed"));
        QCOMPARE(messages.first().at(1).toString(), QStringLiteral("error"));
        QCOMPARE(logged.size(), 1);
    }

    void goToSignInClosesTheScreen()
    {
        RegisterScreenState state;
        signUp(state, QStringLiteral("closing@tarvolix.test"));
        QSignalSpy closing(&state, &RegisterScreenState::closeRequested);
        QSignalSpy toApp(&state, &RegisterScreenState::goToApp);
        state.goToSignIn();
        QCOMPARE(closing.size(), 1);
        QCOMPARE(toApp.size(), 0);
    }

    void cleanupTestCase() { _env.stopServer(); }
};

QTEST_GUILESS_MAIN(TestRegisterConfirm)
#include "tst_register_flow_confirm.moc"
