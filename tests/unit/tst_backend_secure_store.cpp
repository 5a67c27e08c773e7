// Where the session lives: the real secure store when one answers (checked in a private keyring
// session), the owner-only file when none does.
#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "await_task.h"
#include "keyring_session.h"
#include "test_env.h"

#include <QFileInfo>
#include <QTest>

#include <memory>

// Slots run in the order they are declared and share one server and one config folder. No single
// process can run every case: two need an unlocked keyring, one needs a session without a keyring,
// and the last runs only outside a keyring session. Each case checks its own condition first and
// skips when it does not hold.
class TestBackendSecureStore : public QObject {
    Q_OBJECT

private:
    // Shared by all cases, so a client made later finds what an earlier one stored.
    TestEnv _env;

    std::unique_ptr<BackendClient> client() { return _env.client(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Inside the keyring session the parent gave this child its config folder.
        QVERIFY(_env.isolate(TestEnv::ConfigFolder::keepGiven));
        QVERIFY(_env.startServer().isReady());
    }

    void keychainRoundTrip()
    {
        IN_KEYRING_SESSION(true);
        if (KeyringSession::withoutKeyring())
            QSKIP("needs the unlocked keyring");
        const QString key = QStringLiteral("round-trip");
        // write() and remove() report by error text, and an empty string means success.
        QCOMPARE(awaitTask(SecureStore::write(key, QStringLiteral("value 1"))), QString());
        const SecureStore::ReadResult read = awaitTask(SecureStore::read(key));
        // Cast to int so that QCOMPARE can print both values when they differ.
        QCOMPARE(int(read.status), int(SecureStore::Status::ok));
        QCOMPARE(read.value, QStringLiteral("value 1"));
        QCOMPARE(awaitTask(SecureStore::remove(key)), QString());
        // notFound, not unavailable: the store still answers, only the entry is gone.
        QCOMPARE(int(awaitTask(SecureStore::read(key)).status), int(SecureStore::Status::notFound));
    }

    void sessionGoesToTheKeychainAndSurvivesARestart()
    {
        IN_KEYRING_SESSION(true);
        if (KeyringSession::withoutKeyring())
            QSKIP("needs the unlocked keyring");
        {
            // The inner scope destroys this client before the second one exists, so the second can
            // get the session only from the store, not from memory left in the first.
            auto first = client();
            awaitTask(
                first->signInWithPassword(QStringLiteral("free@tarvolix.test"), QStringLiteral("free-password-1")));
            awaitTask(first->flushStore());
            // With a keychain at work, no copy of the session may lie in the fallback file.
            QVERIFY(!QFileInfo::exists(FallbackFileStore::pathFor(first->storageKey())));
            const SecureStore::ReadResult stored = awaitTask(SecureStore::read(first->storageKey()));
            QCOMPARE(int(stored.status), int(SecureStore::Status::ok));
            QVERIFY(stored.value.contains(QStringLiteral("free@tarvolix.test")));
        }
        auto second = client();
        awaitTask(second->restoreSession());
        // Must come before the next line: QVERIFY leaves the slot on failure, so a missing session
        // is reported before currentUser() is dereferenced.
        QVERIFY(second->currentSession());
        QCOMPARE(second->currentUser()->email, QStringLiteral("free@tarvolix.test"));
        awaitTask(second->signOut());
        awaitTask(second->flushStore());
        QCOMPARE(int(awaitTask(SecureStore::read(second->storageKey())).status), int(SecureStore::Status::notFound));
    }

    // A secret service without a keyring would ask the user to create one: that is told over
    // D-Bus first, and the session goes to the file at once, with no dialog left behind.
    void noKeyringYetFallsBackWithoutAsking()
    {
        IN_KEYRING_SESSION(false);
        if (!KeyringSession::withoutKeyring())
            QSKIP("this case is about a session without a keyring");
        const QString error = awaitTask(SecureStore::write(QStringLiteral("probe"), QStringLiteral("value")));
        // Either text fits this case: the service runs without a keyring, or no service runs at
        // all.
        QVERIFY2(error.contains(QStringLiteral("no default keyring"))
                     || error.contains(QStringLiteral("no secret service")),
                 qPrintable(error));
        auto c = client();
        awaitTask(c->signInWithPassword(QStringLiteral("free@tarvolix.test"), QStringLiteral("free-password-1")));
        awaitTask(c->flushStore());
        QVERIFY(QFileInfo::exists(FallbackFileStore::pathFor(c->storageKey())));
    }

    void withoutAStoreTheFileIsOwnerOnly()
    {
        if (KeyringSession::inside())
            QSKIP("this case is about having no secure store");
        const SecureStore::ReadResult read = awaitTask(SecureStore::read(QStringLiteral("anything")));
        // unavailable means no store answered, whereas notFound would mean a store answered and
        // had no such entry. The reason must come along as error text.
        QCOMPARE(int(read.status), int(SecureStore::Status::unavailable));
        QVERIFY(!read.error.isEmpty());

        // Has to be registered before the sign-in that triggers the message. Qt Test also fails
        // the case if the message never comes, so this line checks the notice as well as silencing
        // it.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^BackendClient: no secure store answered; keeping the "
                                                               "session in files only this user can read, in .* — ")));
        auto c = client();
        awaitTask(c->signInWithPassword(QStringLiteral("free@tarvolix.test"), QStringLiteral("free-password-1")));
        const QString path = FallbackFileStore::pathFor(c->storageKey());
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(_env.configDir()).absoluteFilePath());
        // Qt reports the current user's rights next to the owner's, so a file with mode 0600 also
        // shows ReadUser and WriteUser. Those two are masked out, and the exact comparison then
        // fails on any group, other or execute bit.
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A second write is not announced again.
        awaitTask(c->refreshSession());

        // Someone widened the file: the next read narrows it again.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        auto restarted = client();
        awaitTask(restarted->restoreSession());
        QCOMPARE(restarted->currentUser()->email, QStringLiteral("free@tarvolix.test"));
        QVERIFY(!(QFileInfo(path).permissions() & QFileDevice::ReadOther));
        awaitTask(restarted->signOut());
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestBackendSecureStore)
#include "tst_backend_secure_store.moc"
