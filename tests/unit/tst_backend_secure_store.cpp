// Where the session lives: the real secure store when one answers (checked in a private keyring
// session), the owner-only file when none does.
#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "await_task.h"
#include "devserver_fixture.h"
#include "keyring_session.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// In the parent process: run the same function again inside the private keyring session.
#define IN_KEYRING_SESSION()                                                                                           \
    do {                                                                                                               \
        if (!KeyringSession::inside()) {                                                                               \
            const KeyringSession::Result child = KeyringSession::run(QString::fromLatin1(__func__));                   \
            if (!child.skipReason.isEmpty())                                                                           \
                QSKIP(qPrintable(child.skipReason));                                                                   \
            if (child.exitCode != 0)                                                                                   \
                qWarning().noquote() << child.output;                                                                  \
            QCOMPARE(child.exitCode, 0);                                                                               \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

class TestBackendSecureStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir _config;
    std::unique_ptr<DevServer> _server;

    std::unique_ptr<BackendClient> client()
    {
        return std::make_unique<BackendClient>(_server->directUrl(), _server->anonKey());
    }

private Q_SLOTS:
    void initTestCase()
    {
        KeyringSession::isolate();
        if (!KeyringSession::inside())
            qputenv("TVX_CONFIG_DIR", _config.path().toUtf8());
        SecureStore::setServiceNameForTesting(QStringLiteral("TarvolixVPN-test"));
        _server = std::make_unique<DevServer>();
        QVERIFY(_server->isReady());
    }

    void keychainRoundTrip()
    {
        IN_KEYRING_SESSION();
        if (KeyringSession::withoutKeyring())
            QSKIP("needs the unlocked keyring");
        const QString key = QStringLiteral("round-trip");
        QCOMPARE(awaitTask(SecureStore::write(key, QStringLiteral("value 1"))), QString());
        const SecureStore::ReadResult read = awaitTask(SecureStore::read(key));
        QCOMPARE(int(read.status), int(SecureStore::Status::ok));
        QCOMPARE(read.value, QStringLiteral("value 1"));
        QCOMPARE(awaitTask(SecureStore::remove(key)), QString());
        QCOMPARE(int(awaitTask(SecureStore::read(key)).status), int(SecureStore::Status::notFound));
    }

    void sessionGoesToTheKeychainAndSurvivesARestart()
    {
        IN_KEYRING_SESSION();
        if (KeyringSession::withoutKeyring())
            QSKIP("needs the unlocked keyring");
        {
            auto first = client();
            awaitTask(
                first->signInWithPassword(QStringLiteral("free@tarvolix.test"), QStringLiteral("free-password-1")));
            awaitTask(first->flushStore());
            QVERIFY(!QFileInfo::exists(FallbackFileStore::pathFor(first->storageKey())));
            const SecureStore::ReadResult stored = awaitTask(SecureStore::read(first->storageKey()));
            QCOMPARE(int(stored.status), int(SecureStore::Status::ok));
            QVERIFY(stored.value.contains(QStringLiteral("free@tarvolix.test")));
        }
        auto second = client();
        awaitTask(second->restoreSession());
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
        if (!KeyringSession::inside()) {
            const KeyringSession::Result child = KeyringSession::run(QString::fromLatin1(__func__), false);
            if (!child.skipReason.isEmpty())
                QSKIP(qPrintable(child.skipReason));
            if (child.exitCode != 0)
                qWarning().noquote() << child.output;
            QCOMPARE(child.exitCode, 0);
            return;
        }
        if (!KeyringSession::withoutKeyring())
            QSKIP("this case is about a session without a keyring");
        const QString error = awaitTask(SecureStore::write(QStringLiteral("probe"), QStringLiteral("value")));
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
        QCOMPARE(int(read.status), int(SecureStore::Status::unavailable));
        QVERIFY(!read.error.isEmpty());

        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression(QStringLiteral("^BackendClient: no secure store answered; keeping the "
                                                               "session in files only this user can read, in .* — ")));
        auto c = client();
        awaitTask(c->signInWithPassword(QStringLiteral("free@tarvolix.test"), QStringLiteral("free-password-1")));
        const QString path = FallbackFileStore::pathFor(c->storageKey());
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(_config.path()).absoluteFilePath());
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
