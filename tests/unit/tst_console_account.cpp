// The account section's flows against the development service: nickname, e-mail address and
// password, each card on its own, and what the section shows while and after they run.
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "await_task.h"
#include "outbox_link.h"
#include "screen_messages.h"
#include "test_env.h"
#include "screens/console/console_shell_state.h"
#include "screens/console/sections/account_section.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// A seeded account; the tests sign it in with demo-password-1, which is its password again after a
// server reset.
const QString kDemo = QStringLiteral("demo@tarvolix.test");

// Looks the key up in the locale set at the moment of the call. A string kept from before a
// setLocale stays in the old language, which emailChangeWaitsForConfirmation uses to tell the two
// languages apart.
QString text(const char *key)
{
    return MyAppState::instance()->text(QString::fromLatin1(key));
}
} // namespace

class TestConsoleAccount : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Bound while the object is constructed, so _env has to stay declared above it.
    DevServer &_server = _env.startServer();
    std::unique_ptr<BackendClient> _client;
    std::unique_ptr<AccountSectionState> _section;
    // Filled by the lambda in open() and emptied in init(). A test that checks a second save
    // clears it in between, so that the comparison covers the later messages alone.
    QList<QStringList> _messages; // {text, style}

    // The section as the shell opens it, for `email` signed in (none when empty).
    AccountSectionState *open(const QString &email)
    {
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
        _section = std::make_unique<AccountSectionState>();
        connect(_section.get(), &ScreenState::message, this, [this](const QString &text, MessageStyle style) {
            _messages.append({text, styleName(style)});
        });
        _section->start();
        return _section.get();
    }

    void fillPasswords(const QString &current, const QString &next, const QString &confirmation)
    {
        _section->setCurrentPassword(current);
        _section->setNewPassword(next);
        _section->setConfirmPassword(confirmation);
    }
    // Gives the inputs in the order fillPasswords() takes them, so the result can be compared with
    // the typed list as it is.
    [[nodiscard]] QStringList passwords() const
    {
        return {_section->currentPassword(), _section->newPassword(), _section->confirmPassword()};
    }

    // A sign-in of its own, apart from the section's client: what the backend holds now.
    std::optional<AuthSession> signInElsewhere(const QString &email, const QString &password)
    {
        // A second client leaves the section's session alone and shows what the backend stored,
        // not what the section's client remembers.
        BackendClient other(_server.directUrl(), _server.anonKey());
        try {
            return awaitTask(other.signInWithPassword(email, password)).session;
        } catch (const AuthError &) {
            // An AuthError becomes an empty result, which lets a test assert that a password no
            // longer works. Any other exception leaves the function.
            return std::nullopt;
        }
    }

    // Counts the recorded calls under /auth/v1. Sign-ins and e-mail saves go there too, so a test
    // that expects none has to clear the log first.
    [[nodiscard]] int authCalls()
    {
        int n = 0;
        for (const QJsonValue &call : _server.calls())
            n += call.toObject().value("route").toString().startsWith("/auth/v1") ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
        // Several expected texts are written out in English, so the locale is fixed before the
        // first test.
        MyAppState::instance()->setLocale("en");
    }

    void init()
    {
        // Tests change demo's password, name and address. Without the reset a later sign-in with
        // demo-password-1 would depend on the order of the tests.
        _server.reset();
        _messages.clear();
    }

    void cleanup()
    {
        // The section goes first because it works with the shared client. The sharing ends next,
        // so that no pointer to the client is left behind when it is destroyed.
        _section.reset();
        TestEnv::shareClient(nullptr);
        _client.reset();
    }

    void opensWithWhoIsSignedIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("dropName");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("current");
        QTest::newRow("demo") << kDemo << false << "Demo User" << kDemo;
        // The name is taken out of the stored user for this row, which gives an empty nickname;
        // the address still shows.
        QTest::newRow("no name") << "free@tarvolix.test" << true << ""
                                 << "free@tarvolix.test";
        QTest::newRow("signed out") << "" << false << ""
                                    << "—";
    }
    void opensWithWhoIsSignedIn()
    {
        QFETCH(QString, email);
        QFETCH(bool, dropName);
        QFETCH(QString, nickname);
        QFETCH(QString, current);
        // Emptied before open() signs in, so that the session starts with a user that has no name.
        if (dropName)
            _server.set("users", {{"email", email}}, {{"user_metadata", QJsonObject()}});
        const AccountSectionState *s = open(email);
        QCOMPARE(s->nickname(), nickname);
        QCOMPARE(s->currentEmail(), current);
        QVERIFY(s->currentPasswordHidden() && s->newPasswordHidden() && s->confirmPasswordHidden());
        QVERIFY(!s->savingNickname() && !s->savingEmail() && !s->savingPassword());
        QCOMPARE(s->notice(), QString());
    }

    void eyeTogglesFlipOnlyTheirOwnInput()
    {
        AccountSectionState *s = open(kDemo);
        // The first press shows the new password. The second hides it again, so after the
        // confirmation's own toggle that input is the single visible one.
        s->toggleNewPasswordHidden();
        QVERIFY(s->currentPasswordHidden() && !s->newPasswordHidden() && s->confirmPasswordHidden());
        s->toggleNewPasswordHidden();
        s->toggleConfirmPasswordHidden();
        QVERIFY(s->currentPasswordHidden() && s->newPasswordHidden() && !s->confirmPasswordHidden());
    }

    void nicknameSavedAndReadBack()
    {
        AccountSectionState *s = open(kDemo);
        s->setNickname("  小明 ");
        // Awaiting the task means the save has finished, message included, before the next line
        // compares.
        awaitTask(s->_saveNickname());
        QCOMPARE(_messages, (QList<QStringList>{{text("consoleNicknameSaved"), "info"}}));
        QCOMPARE(s->nickname(), "  小明 "); // the input keeps what was typed
        // Read through a separate sign-in: the backend holds the trimmed \"小明\" although the input
        // keeps its spaces.
        const std::optional<AuthSession> fresh = signInElsewhere(kDemo, "demo-password-1");
        QVERIFY(fresh);
        QCOMPARE(fresh->user.userMetadata.value("name"), QVariant("小明"));

        _messages.clear();
        // A space and a tab count as empty. The save is refused with an error, the input stays as
        // typed and the card is free again.
        s->setNickname(" \t");
        awaitTask(s->_saveNickname());
        QCOMPARE(_messages, (QList<QStringList>{{"Nickname cannot be empty.", "error"}}));
        QCOMPARE(s->nickname(), " \t");
        QVERIFY(!s->savingNickname());
    }

    void emailChangeWaitsForConfirmation()
    {
        AccountSectionState *s = open(kDemo);
        // The spaces around the address are not part of it: the mail below goes to the trimmed
        // form.
        s->setNewEmail(" renamed@tarvolix.test ");
        awaitTask(s->_saveEmail());
        const QString pending = text("consoleEmailPending");
        QCOMPARE(_messages, (QList<QStringList>{{pending, "info"}}));
        QCOMPARE(s->notice(), pending);
        // A successful request empties the input, while a refused one, tested at the end, leaves
        // it filled.
        QCOMPARE(s->newEmail(), QString());
        QCOMPARE(s->currentEmail(), kDemo); // changes only once the link is followed
        const QJsonArray mails = _server.outbox();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0].toObject().value("kind"), QJsonValue("email_change"));
        QCOMPARE(mails[0].toObject().value("to"), QJsonValue("renamed@tarvolix.test"));

        // The notice speaks the interface language and goes when the next save starts.
        MyAppState::instance()->setLocale("zh");
        QCOMPARE(s->notice(), text("consoleEmailPending"));
        // Guards the comparison above: it would also pass if both languages gave the same text or
        // the locale had not changed.
        QVERIFY(s->notice() != pending);
        MyAppState::instance()->setLocale("en");
        // The notice is gone as soon as saveNickname() returns, without waiting for the backend.
        s->saveNickname();
        QCOMPARE(s->notice(), QString());
        // This save has to end before the messages are cleared below, or its own message would
        // land among those of the refused address.
        QTRY_VERIFY(!s->savingNickname());

        // A refusal keeps what was typed and sets no notice.
        _messages.clear();
        // This address belongs to another seeded account, so the backend turns the change down.
        s->setNewEmail("free@tarvolix.test");
        awaitTask(s->_saveEmail());
        QCOMPARE(_messages,
                 (QList<QStringList>{{"A user with this email address has already been registered", "error"}}));
        QCOMPARE(s->newEmail(), "free@tarvolix.test");
        QCOMPARE(s->notice(), QString());
    }

    // Once the mailed link is followed, the address shown is the new one: on asking again (as
    // the section does when the user comes back to the app), in a section opened afterwards,
    // and in the console's sidebar.
    void confirmedEmailChangeShowsTheNewAddress()
    {
        AccountSectionState *s = open(kDemo);
        ConsoleShellState shell;
        QSignalSpy shellEmail(&shell, &ConsoleShellState::emailChanged);
        s->setNewEmail("renamed@tarvolix.test");
        awaitTask(s->_saveEmail());
        QCOMPARE(s->notice(), text("consoleEmailPending"));
        QCOMPARE(openNewestMailLink(_server), 303);
        QCOMPARE(s->currentEmail(), kDemo);

        s->reloadUser();
        QTRY_COMPARE(s->currentEmail(), QString("renamed@tarvolix.test"));
        QCOMPARE(s->notice(), QString()); // no longer waiting for anything
        QVERIFY(!shellEmail.isEmpty());
        QCOMPARE(shell.email(), QString("renamed@tarvolix.test"));

        // A section opened later asks by itself.
        _section = std::make_unique<AccountSectionState>();
        _section->start();
        QTRY_COMPARE(_section->currentEmail(), QString("renamed@tarvolix.test"));
    }

    // The service's own rules reach the user in the interface language; only the backend's own
    // refusal keeps its words.
    void refusalsInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("not an address") << "nobody"
                                        << "consoleErrEmailInvalid";
        QTest::newRow("the same address") << kDemo << "consoleErrEmailSame";
    }
    void refusalsInTheInterfaceLanguage()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        MyAppState::instance()->setLocale("zh");
        AccountSectionState *s = open(kDemo);
        s->setNewEmail(address);
        awaitTask(s->_saveEmail());
        MyAppState::instance()->setLocale("en");
        QCOMPARE(_messages.size(), 1);
        QCOMPARE(_messages.first().first(), AppLocalizations("zh").text(key));
        QVERIFY(_messages.first().first() != AppLocalizations("en").text(key));
    }

    // Without an answer nothing was saved, and the message says so; it promises no retry that
    // nobody makes.
    void unreachableSaveSaysNothingChanged()
    {
        AccountSectionState *s = open(kDemo);
        // The test's sign-in, then the section's own look at the user.
        QTRY_COMPARE(_server.callsTo("/auth/v1/token").size(), 2);
        _server.fault({{"path", "/auth/v1/user"}, {"drop", true}});
        s->setNickname("Neo");
        awaitTask(s->_saveNickname());
        QCOMPARE(_messages, (QList<QStringList>{{text("consoleErrUnreachable"), "error"}}));
        QVERIFY(!_messages.first().first().contains(QStringLiteral("Retrying")));
        _server.clearFaults();
        QCOMPARE(_client->currentUser()->userMetadata.value("name"), QVariant("Demo User"));
        _server.clearCalls();
        QTest::qWait(300);
        QVERIFY(_server.callsTo("/auth/v1/user").isEmpty()); // and nothing is sent behind the user's back
    }

    // Without a session the cards could change nothing: the section says why instead, and
    // shows them once there is one; a service that cannot be reached leaves them usable.
    void unavailableWithoutASession()
    {
        AccountSectionState *s = open({});
        QTRY_VERIFY(s->unavailable());
        QCOMPARE(s->unavailableText(), text("consoleUnavailableSignedOut"));
        awaitTask(_client->signInWithPassword(kDemo, TestEnv::passwordOf(kDemo)));
        s->retry();
        QTRY_VERIFY(!s->unavailable());
        QCOMPARE(s->currentEmail(), kDemo);

        _server.fault({{"path", "/auth/v1/token"}, {"drop", true}});
        const int before = int(_server.callsTo("/auth/v1/token").size());
        s->reloadUser();
        QTRY_VERIFY(_server.callsTo("/auth/v1/token").size() > before);
        QTest::qWait(200);
        QVERIFY(!s->unavailable());
        QCOMPARE(s->currentEmail(), kDemo);
    }

    void passwordChange()
    {
        AccountSectionState *s = open(kDemo);
        fillPasswords("demo-password-1", "brand-new-pass-2", "brand-new-pass-2");
        awaitTask(s->_savePassword());
        QCOMPARE(_messages, (QList<QStringList>{{text("consolePasswordSaved"), "info"}}));
        QCOMPARE(passwords(), (QStringList{"", "", ""}));
        // Both directions are needed: the new password works, and the old one has stopped working.
        QVERIFY(signInElsewhere(kDemo, "brand-new-pass-2"));
        QVERIFY(!signInElsewhere(kDemo, "demo-password-1"));
    }

    void refusedPasswordKeepsTheInputs_data()
    {
        // The typed list holds the current password, the new one and the confirmation, in that
        // order.
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong current") << QStringList{"demo-password-9", "brand-new-pass-2", "brand-new-pass-2"}
                                       << "Current password is incorrect.";
        // Empty twice is alike: the service gives its own length rule.
        QTest::newRow("empty new") << QStringList{"demo-password-1", "", ""}
                                   << "New password must be at least 8 characters.";
    }
    void refusedPasswordKeepsTheInputs()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        AccountSectionState *s = open(kDemo);
        fillPasswords(typed[0], typed[1], typed[2]);
        awaitTask(s->_savePassword());
        QCOMPARE(_messages, (QList<QStringList>{{message, "error"}}));
        // All three inputs keep their text after a refusal, whereas a successful change empties
        // them.
        QCOMPARE(passwords(), typed);
        QVERIFY(!s->savingPassword());
        QCOMPARE(s->notice(), QString());
        QVERIFY(signInElsewhere(kDemo, "demo-password-1")); // unchanged
    }

    void mismatchSendsNothing()
    {
        AccountSectionState *s = open(kDemo);
        s->setNewEmail("renamed@tarvolix.test");
        awaitTask(s->_saveEmail());
        _messages.clear();
        _server.clearCalls();
        // Letter case counts; the mismatch is said beside the fields and the pending notice stays.
        fillPasswords("demo-password-1", "Brand-New-Pass", "brand-new-pass");
        s->savePassword();
        QVERIFY(s->passwordMismatch());
        QCOMPARE(s->notice(), text("consoleEmailPending"));
        QVERIFY(!s->savingPassword());
        QVERIFY(_messages.isEmpty());
        QCOMPARE(authCalls(), 0);
        QCOMPARE(passwords(), (QStringList{"demo-password-1", "Brand-New-Pass", "brand-new-pass"}));
    }

    void savesOfDifferentCardsOverlap()
    {
        AccountSectionState *s = open(kDemo);
        // Every answer of the authentication service comes late, so all three saves are under way together.
        _server.fault({{"path", "/auth/v1/user"}, {"delay_ms", 400}});
        // Together with the delay on the user path this keeps each save open for at least 400 ms,
        // far longer than the calls below take.
        _server.fault({{"path", "/auth/v1/token"}, {"delay_ms", 400}});
        s->setNickname("Neo");
        s->setNewEmail("renamed@tarvolix.test");
        fillPasswords("demo-password-1", "brand-new-pass-2", "brand-new-pass-2");
        s->saveNickname();
        // The flag is up as soon as saveNickname() returns, and the other two cards stay free.
        QVERIFY(s->savingNickname() && !s->savingEmail() && !s->savingPassword());
        s->saveEmail();
        s->savePassword();
        QVERIFY(s->savingNickname() && s->savingEmail() && s->savingPassword());
        s->saveNickname(); // its card is busy: ignored
        QTRY_VERIFY_WITH_TIMEOUT(!s->savingNickname() && !s->savingEmail() && !s->savingPassword(), 10000);
        // One message for each card. The ignored second nickname save adds none.
        QCOMPARE(_messages.size(), 3);
        // The order in which the saves finish is not fixed, so each message is looked for anywhere
        // in the list.
        for (const char *key : {"consoleNicknameSaved", "consoleEmailPending", "consolePasswordSaved"})
            QVERIFY2(_messages.contains(QStringList{text(key), "info"}), key);
        QCOMPARE(_server.outbox().size(), 1);
        const QList<QJsonObject> updates = _server.callsTo("/auth/v1/user");
        // Counts the PUT calls alone, since other methods may use the same path. A second nickname
        // save that got through would make it four.
        QCOMPARE(std::count_if(updates.begin(), updates.end(),
                               [](const QJsonObject &call) { return call.value("method") == "PUT"; }),
                 3);
        QVERIFY(signInElsewhere(kDemo, "brand-new-pass-2"));
    }

    void closingMidSaveTouchesNothing()
    {
        AccountSectionState *s = open(kDemo);
        // The delay keeps the request on its way while the section is destroyed.
        _server.fault({{"path", "/auth/v1/user"}, {"delay_ms", 300}});
        s->setNickname("Neo");
        s->saveNickname();
        // The client outlives the section, so the save can still finish there and change its
        // current user.
        _section.reset();
        // The save lands after the section went; nothing is said to anyone.
        QTRY_VERIFY_WITH_TIMEOUT(_client->currentUser()->userMetadata.value("name") == QVariant("Neo"), 5000);
        QVERIFY(_messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConsoleAccount)
#include "tst_console_account.moc"
