/*
 * Runs the account calls of ConsoleService against a development server and compares the maps they
 * return. A test signs in through use(), which places a client in the slot the service reads from,
 * then drives each coroutine to its end with run(). Faults set on the server produce the failures,
 * while its recorded calls, its outbox and a second sign-in show what really reached the backend.
 * The server is reset before each test, and the client is unshared before it is destroyed.
 */
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "await_task.h"
#include "test_env.h"
#include "services/console_service.h"

#include <QJsonArray>
#include <QCoroTask>
#include <QtTest>

#include <memory>

namespace {
const QString kDemoId = QStringLiteral("a0000000-0000-4000-8000-000000000001");
const QString kHomePc = QStringLiteral("e0000000-0000-4000-8000-000000000002");
const QString kFullsLaptop = QStringLiteral("e0000000-0000-4000-8000-000000000007");
} // namespace

class TestConsoleService : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Needs _env to be constructed already, so the order of these two members matters.
    DevServer &_server = _env.startServer();
    // Owns the client; shareClient() is handed only the bare pointer, so this must outlive its
    // stay in the shared slot.
    std::unique_ptr<BackendClient> _client;

    template <typename T>
    static T run(QCoro::Task<T> task)
    {
        return awaitTask(std::move(task));
    }
    // Tasks without a result pick this overload, since a plain function is preferred to an equally
    // good template.
    static void run(QCoro::Task<void> task) { awaitTask(std::move(task)); }

    // A fresh shared client, signed in as `email` unless empty.
    BackendClient *use(const QString &email = {})
    {
        // A test may call use() again to change accounts; the previous client is destroyed here,
        // so a pointer returned earlier no longer holds.
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
        return _client.get();
    }

    // A second, independent sign-in: what the backend now holds for this account.
    AuthResponse signInElsewhere(const QString &email, const QString &password)
    {
        // Never put in the shared slot, so the session under test is left alone. The client lives
        // only for this call, and run() finishes the request before it goes out of scope.
        BackendClient other(_server.directUrl(), _server.anonKey());
        return run(other.signInWithPassword(email, password));
    }

    [[nodiscard]] QList<QJsonObject> callsTo(const QString &route) { return _server.callsTo(route); }

    // Keeps the order of the list, so comparing the names checks the sorting too.
    static QStringList names(const QVariantMap &devices)
    {
        QStringList out;
        for (const QVariant &d : devices.value("devices").toList())
            out << d.toMap().value("name").toString();
        return out;
    }

    // Compared as a whole map, so an extra key in the answer fails the test just like a wrong
    // message.
    static QVariantMap refused(const QString &message) { return {{"ok", false}, {"message", message}}; }
    static QVariantMap ok() { return {{"ok", true}}; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
    }

    // Undoes the deletions, renames and password changes of the previous test or data row, and
    // each row can rely on the original account data.
    void init() { _server.reset(); }

    void cleanup()
    {
        // The slot is emptied first, so it never holds a pointer to a destroyed client.
        TestEnv::shareClient(nullptr);
        _client.reset();
    }

    void withoutBackendEveryCallSaysSo()
    {
        TestEnv::shareClient(nullptr);
        QVERIFY(!ConsoleService::_userId() && !ConsoleService::email() && !ConsoleService::nickname());
        QCOMPARE(run(ConsoleService::listDevices()),
                 (QVariantMap{{"devices", QVariantList()}, {"reason", "no_backend"}}));
        QCOMPARE(run(ConsoleService::listOrders(0)),
                 (QVariantMap{{"orders", QVariantList()}, {"total", qint64(0)}, {"reason", "no_backend"}}));
        // The arguments below are partly invalid on purpose, such as an address without @ and an
        // empty nickname: the missing backend must be reported before any check of the input.
        const QVariantMap noBackend = refused("Backend is not configured.");
        QCOMPARE(run(ConsoleService::removeDevice(kHomePc)), noBackend);
        QCOMPARE(run(ConsoleService::changePassword("x", "y")), noBackend);
        QCOMPARE(run(ConsoleService::changeEmail("not an address")), noBackend);
        QCOMPARE(run(ConsoleService::updateNickname("")), noBackend);
        // Returns nothing to compare; it only has to finish without a backend.
        run(ConsoleService::signOut());

        // Resolved once: a signed-in client opened afterwards stays unseen until a restart.
        _client = _env.client("demo@tarvolix.test");
        // Sets the client's instance without going through shareClient(), so the service keeps the
        // "no backend" answer it has already settled on.
        BackendClient::setInstanceForTesting(_client.get());
        QCOMPARE(run(ConsoleService::listDevices()).value("reason"), QVariant("no_backend"));
        QVERIFY(!ConsoleService::email());
    }

    void withoutSignIn()
    {
        use();
        QVERIFY(!ConsoleService::_userId());
        QCOMPARE(run(ConsoleService::listDevices()),
                 (QVariantMap{{"devices", QVariantList()}, {"reason", "not_signed_in"}}));
        QCOMPARE(run(ConsoleService::listOrders(0)),
                 (QVariantMap{{"orders", QVariantList()}, {"total", qint64(0)}, {"reason", "not_signed_in"}}));
        QCOMPARE(run(ConsoleService::removeDevice(kHomePc)), refused("Not signed in."));
        // Both passwords pass the length and difference rules, so the refusal can only come from
        // the missing session.
        QCOMPARE(run(ConsoleService::changePassword("demo-password-1", "another-password-2")),
                 refused("Not signed in."));
        // The client's own refusal speaks for the changes that need a session.
        QCOMPARE(run(ConsoleService::changeEmail("new@tarvolix.test")), refused("Auth session missing!"));
        QCOMPARE(run(ConsoleService::updateNickname("Bob")), refused("Auth session missing!"));
        // Signing out with no session must also complete quietly.
        run(ConsoleService::signOut());
    }

    void identityComesFromTheSession()
    {
        use("demo@tarvolix.test");
        QCOMPARE(ConsoleService::_userId(), std::optional<QString>(kDemoId));
        QCOMPARE(ConsoleService::email(), std::optional<QString>("demo@tarvolix.test"));
        QCOMPARE(ConsoleService::nickname(), std::optional<QString>("Demo User"));
        // Changed before the sign-in, because the nickname is read from the session and the
        // session carries the metadata the server held at that moment. The number 5 must give no
        // nickname, not "5".
        _server.set("users", {{"email", "free@tarvolix.test"}}, {{"user_metadata", QJsonObject{{"name", 5}}}});
        use("free@tarvolix.test");
        QVERIFY(!ConsoleService::nickname()); // only text counts
    }

    void devicesNewestConnectionFirst()
    {
        use("demo@tarvolix.test");
        const QVariantMap r = run(ConsoleService::listDevices());
        // A list that loaded carries no reason key at all, so its presence alone marks a failure.
        QVERIFY(!r.contains("reason"));
        QCOMPARE(names(r), (QStringList{"Work MacBook", "Home PC", "iPhone"})); // never connected: last
        QCOMPARE(r.value("devices").toList().first().toMap().value("is_active"), QVariant(true));

        // The error body has the backend's own message in it, so the check below can tell whether
        // those words leak through to the user.
        _server.fault({{"path", "/rest/v1/devices"},
                       {"status", 500},
                       {"content_type", "application/json"},
                       {"body", "{\"code\":\"XX000\",\"message\":\"database is down\"}"}});
        const QVariantMap failed = run(ConsoleService::listDevices());
        QCOMPARE(failed.value("reason"), QVariant("query_failed"));
        QCOMPARE(failed.value("devices"), QVariant(QVariantList()));
        // The database's words go to the log; the user reads ours.
        QCOMPARE(failed.value("message").toString(), AppLocalizations::of().text("serviceUnavailable"));
    }

    void removingDevicesTouchesOnlyOurOwn()
    {
        use("demo@tarvolix.test");
        QCOMPARE(run(ConsoleService::removeDevice(kHomePc)), ok());
        QCOMPARE(names(run(ConsoleService::listDevices())), (QStringList{"Work MacBook", "iPhone"}));
        // A delete that matches no row is not an error for the backend, so removing a device twice
        // is harmless.
        QCOMPARE(run(ConsoleService::removeDevice("e0000000-0000-4000-8000-00000000ffff")),
                 ok());                                                  // no such row: still fine
        QCOMPARE(run(ConsoleService::removeDevice(kFullsLaptop)), ok()); // someone else's row
        // The delete above reported success, so only the owner's own list can prove that the
        // laptop is still there.
        use("full@tarvolix.test");
        QCOMPARE(names(run(ConsoleService::listDevices())), (QStringList{"Laptop", "Tablet"}));

        _server.fault({{"path", "/rest/v1/devices"},
                       {"method", "DELETE"},
                       {"status", 500},
                       {"content_type", "application/json"},
                       {"body", "{\"message\":\"delete refused\"}"}});
        // Now the row does belong to the signed-in account, so the refusal comes from the fault
        // alone.
        const QVariantMap failed = run(ConsoleService::removeDevice(kFullsLaptop));
        QCOMPARE(failed.value("ok"), QVariant(false));
        QCOMPARE(failed.value("message").toString(), AppLocalizations::of().text("serviceUnavailable"));
    }

    void ordersArePagedWithAnExactCount()
    {
        use("demo@tarvolix.test");
        const QVariantMap first = run(ConsoleService::listOrders(0));
        // The account has 25 orders and a page holds 20: the total must come from a count, not
        // from the rows received, and offset 20 leaves 5.
        QCOMPARE(first.value("total"), QVariant(qint64(25)));
        const QVariantList rows = first.value("orders").toList();
        QCOMPARE(rows.size(), 20);
        // Compares the timestamps as text, which follows time order as long as they share one ISO
        // format; equal neighbours are allowed.
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1].toMap().value("created_at").toString()
                    >= rows[i].toMap().value("created_at").toString());
        QCOMPARE(run(ConsoleService::listOrders(20)).value("orders").toList().size(), 5);

        const QList<QJsonObject> counts = callsTo("/rest/v1/orders");
        // The exact total is fetched by a HEAD request, which brings a count without any rows.
        QVERIFY(std::any_of(counts.begin(), counts.end(),
                            [](const QJsonObject &c) { return c.value("method") == "HEAD"; }));

        use("free@tarvolix.test");
        // No orders is a normal answer: an empty list and total 0, with no reason key.
        QCOMPARE(run(ConsoleService::listOrders(0)), (QVariantMap{{"orders", QVariantList()}, {"total", qint64(0)}}));
    }

    void failedCountFallsBackToOffsetPlusRows()
    {
        use("demo@tarvolix.test");
        _server.fault({{"path", "/rest/v1/orders"}, {"method", "HEAD"}, {"status", 500}});
        // Only the count fails, so the total is estimated as offset plus rows: 0 + 20 = 20,
        // although 25 exist.
        QCOMPARE(run(ConsoleService::listOrders(0)).value("total"), QVariant(qint64(20)));

        // Offset 40 lies beyond the account's 25 orders, so a page of five is supplied by the
        // server fault to give the sum something to add.
        QJsonArray five;
        for (int i = 0; i < 5; ++i)
            five.append(QJsonObject{{"status", "paid"}, {"amount", 19.9}});
        _server.fault({{"path", "/rest/v1/orders"},
                       {"method", "GET"},
                       {"status", 200},
                       {"times", 1},
                       {"content_type", "application/json"},
                       {"body", QString::fromUtf8(QJsonDocument(five).toJson(QJsonDocument::Compact))}});
        const QVariantMap page = run(ConsoleService::listOrders(40));
        // The HEAD fault is still active, so the fallback applies again: 40 + 5 = 45.
        QCOMPARE(page.value("total"), QVariant(qint64(45)));
        QCOMPARE(page.value("orders").toList().size(), 5);
    }

    void unusableOrderPages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("refused") << 400 << "{\"code\":\"PGRST100\",\"message\":\"bad order\"}";
        // Status 200 is not enough: this body is a list whose items are not records, and the next
        // is a record where a list is expected. Both must end like a refused query.
        QTest::newRow("not records") << 200 << "[1, 2]";
        QTest::newRow("not a list") << 200 << "{\"rows\": []}";
    }
    void unusableOrderPages()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        use("demo@tarvolix.test");
        _server.fault({{"path", "/rest/v1/orders"},
                       {"method", "GET"},
                       {"status", status},
                       {"content_type", "application/json"},
                       {"body", body}});
        const QVariantMap r = run(ConsoleService::listOrders(0));
        QCOMPARE(r.value("reason"), QVariant("query_failed"));
        // The fallback of offset plus rows is not for a failed page; the total is plainly 0.
        QCOMPARE(r.value("total"), QVariant(qint64(0)));
        QCOMPARE(r.value("orders"), QVariant(QVariantList()));
        QVERIFY(!r.value("message").toString().isEmpty());
    }

    void passwordChecksBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("message");
        // Seven characters and equal to the current one, so both rules are broken; the length is
        // the one reported.
        QTest::newRow("short beats equal") << "1234567"
                                           << "1234567"
                                           << "New password must be at least 8 characters.";
        QTest::newRow("equal") << "demo-password-1"
                               << "demo-password-1"
                               << "New password must differ from the current one.";
    }
    void passwordChecksBeforeAnyRequest()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, message);
        use("demo@tarvolix.test");
        // Drops the calls made by the sign-in, so that the list is empty only if changePassword()
        // sent nothing.
        _server.clearCalls();
        QCOMPARE(run(ConsoleService::changePassword(current, next)), refused(message));
        QVERIFY(_server.calls().isEmpty());
    }

    void wrongCurrentPasswordNeverReachesTheUpdate_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong") << "demo-password-2" << QJsonObject() << "Current password is incorrect.";
        // The leading blank is part of the password and must reach the check, where it makes the
        // password wrong.
        QTest::newRow("not trimmed") << " demo-password-1" << QJsonObject() << "Current password is incorrect.";
        // A failure that says nothing about the password must not be reported as a wrong one; the
        // same goes for the dropped connection below.
        QTest::newRow("service error") << "demo-password-1"
                                       << QJsonObject{{"status", 500}, {"body", "{\"msg\":\"oops\"}"}}
                                       << "Could not verify the current password.";
        QTest::newRow("network") << "demo-password-1" << QJsonObject{{"drop", true}}
                                 << "Could not verify the current password.";
    }
    void wrongCurrentPasswordNeverReachesTheUpdate()
    {
        QFETCH(QString, current);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        use("demo@tarvolix.test");
        if (!fault.isEmpty()) {
            // The current password is verified by a sign-in on this route. The fault is set only
            // after use(), whose own sign-in must succeed.
            fault.insert("path", "/auth/v1/token");
            fault.insert("content_type", "application/json");
            _server.fault(fault);
        }
        _server.clearCalls();
        QCOMPARE(run(ConsoleService::changePassword(current, "brand-new-password")), refused(message));
        // The new password would be written through this route, so no call to it means the update
        // was never tried.
        QVERIFY(callsTo("/auth/v1/user").isEmpty());
        // The sign-in below needs the token route, which the fault would still block.
        _server.clearFaults();
        QVERIFY(signInElsewhere("demo@tarvolix.test", "demo-password-1").session); // unchanged
    }

    void passwordChange()
    {
        use("demo@tarvolix.test");
        QCOMPARE(run(ConsoleService::changePassword("demo-password-1", " brand new password ")), ok());
        QVERIFY(signInElsewhere("demo@tarvolix.test", " brand new password ").session); // as typed, blanks and all
        // The change keeps the user signed in on this client.
        QVERIFY(_client->currentSession());

        // The backend's own refusal of the new password comes through as its message.
        _server.fault({{"path", "/auth/v1/user"},
                       {"method", "PUT"},
                       {"status", 422},
                       {"content_type", "application/json"},
                       {"body",
                        "{\"code\":422,\"error_code\":\"weak_password\",\"msg\":\"Password is known to be weak and "
                        "easy to guess\"}"}});
        // The first change has taken effect, so the current password is now the one with blanks.
        // The new one has 12 characters and differs, so it passes the local rules and meets the
        // backend's refusal.
        QCOMPARE(run(ConsoleService::changePassword(" brand new password ", "password1234")),
                 refused("Password is known to be weak and easy to guess"));
    }

    void emailChecks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Enter a valid email address.");
        QTest::newRow("no dot after @") << "user@localhost" << invalid;
        QTest::newRow("second @") << "a@b@tarvolix.test" << invalid;
        QTest::newRow("blank inside") << "us er@tarvolix.test" << invalid;
        QTest::newRow("only blanks") << "   " << invalid;
        // Blanks around the address are trimmed before the comparison; otherwise this would pass
        // for a new address.
        QTest::newRow("same, with blanks") << "  demo@tarvolix.test\t"
                                           << "That is already your email address.";
        // Well formed and different from our own, so it gets past the local checks and the refusal
        // is the backend's, passed on word for word.
        QTest::newRow("taken") << "free@tarvolix.test"
                               << "A user with this email address has already been registered";
    }
    void emailChecks()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        use("demo@tarvolix.test");
        QCOMPARE(run(ConsoleService::changeEmail(address)), refused(message));
        // None of the refused addresses may have caused a confirmation mail.
        QVERIFY(_server.outbox().isEmpty());
    }

    void emailChangeWaitsForConfirmation()
    {
        use("demo@tarvolix.test");
        QCOMPARE(run(ConsoleService::changeEmail("  renamed@tarvolix.test ")),
                 (QVariantMap{{"ok", true}, {"pending", true}}));
        // The session keeps the old address: the call only asks for the change, which is why it
        // reports pending.
        QCOMPARE(ConsoleService::email(), std::optional<QString>("demo@tarvolix.test"));
        const QJsonArray mails = _server.outbox();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0].toObject().value("kind"), QJsonValue("email_change"));
        QCOMPARE(mails[0].toObject().value("to"), QJsonValue("renamed@tarvolix.test"));
    }

    void nicknames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantMap>("expected");
        // Typed as 23 characters, but the limit applies after trimming, which leaves exactly 20.
        QTest::newRow("20 after trimming") << "  " + QString(20, QLatin1Char('n')) + " " << ok();
        QTest::newRow("21") << QString(21, QLatin1Char('n')) << refused("Nickname must be 20 characters or fewer.");
        QTest::newRow("blanks") << " \t " << refused("Nickname cannot be empty.");
        // The length is counted in UTF-16 units. Ten letters and five Chinese characters make 15;
        // the three flag symbols take two units each, 6 more, so the name has 21 and is refused,
        // though it holds only 18 code points.
        QTest::newRow("emoji counts twice") << QString(10, QLatin1Char('n')) + QString(5, QChar(0x4E2D))
                + QStringLiteral("🇭🇰🇭") << refused("Nickname must be 20 characters or fewer.");
    }
    void nicknames()
    {
        QFETCH(QString, name);
        QFETCH(QVariantMap, expected);
        use("demo@tarvolix.test");
        QCOMPARE(run(ConsoleService::updateNickname(name)), expected);
        // On success the session shows the trimmed name at once, without a new sign-in; after a
        // refusal it still has the old one.
        QCOMPARE(ConsoleService::nickname(),
                 std::optional<QString>(expected.value("ok").toBool() ? name.trimmed() : "Demo User"));
    }

    void nicknameReachesTheBackend()
    {
        use("demo@tarvolix.test");
        QCOMPARE(run(ConsoleService::updateNickname(" 小明 ")), ok());
        QCOMPARE(ConsoleService::nickname(), std::optional<QString>("小明"));
        // A nickname in our own session could be a local change only, so a separate sign-in reads
        // what the server has stored.
        const AuthResponse fresh = signInElsewhere("demo@tarvolix.test", "demo-password-1");
        QVERIFY(fresh.session);
        QCOMPARE(fresh.session->user.userMetadata.value("name"), QVariant("小明"));
    }

    void signOutForgetsTheSession()
    {
        use("demo@tarvolix.test");
        run(ConsoleService::signOut());
        QVERIFY(!ConsoleService::_userId());
        QCOMPARE(run(ConsoleService::listDevices()).value("reason"), QVariant("not_signed_in"));
        // A new client plays the part of the next program start: if sign-out had cleared only the
        // memory of the first client, restoreSession() would bring the session back.
        BackendClient restarted(_server.directUrl(), _server.anonKey());
        run(restarted.restoreSession());
        QVERIFY(!restarted.currentSession());

        // The service being unreachable changes nothing for the caller.
        use("demo@tarvolix.test");
        // Drops the connection on the logout request; the local session must be gone all the same,
        // or the user could not sign out while offline.
        _server.fault({{"path", "/auth/v1/logout"}, {"drop", true}});
        run(ConsoleService::signOut());
        QVERIFY(!ConsoleService::_userId());
    }
};

// The service needs an event loop for its requests but no windows, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TestConsoleService)
#include "tst_console_service.moc"
