/*
 * Runs the static ConsoleService calls against a DevServer and checks what they return, which
 * requests they cause and what the backend holds afterwards. A test typically calls use() to build
 * a client and share it with the service, may plant a fault on the server, and then awaits the
 * service call through run(). Reads report a ConsoleReadFailure and changes a ConsoleChangeFailure
 * with a message; failureOf() and outcome() flatten these into values that can be compared. One
 * server lives as long as the test object and is reset before each test, while the shared client
 * is dropped after each, so tests do not build on one another.
 */
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "await_task.h"
#include "outbox_link.h"
#include "test_env.h"
#include "services/console_service.h"

#include <QJsonArray>
#include <QMetaEnum>
#include <QCoroTask>
#include <QtTest>

#include <memory>

// The data tables hold these enums as columns, and addColumn() and QFETCH pass them through Qt's
// meta-type system. ConsoleChangeFailure needs no entry here because the tables carry it as text
// made by refused().
Q_DECLARE_METATYPE(ConsoleReadFailure)
Q_DECLARE_METATYPE(ConsoleMembership::Kind)

using F = ConsoleChangeFailure;
using R = ConsoleReadFailure;

namespace {
const QString kDemoId = QStringLiteral("a0000000-0000-4000-8000-000000000001");
// A device of the demo account; removing it must leave that account with Work MacBook and iPhone.
const QString kHomePc = QStringLiteral("e0000000-0000-4000-8000-000000000002");
// A device of the full@ account, used to show that the demo account cannot delete it.
const QString kFullsLaptop = QStringLiteral("e0000000-0000-4000-8000-000000000007");
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot it is named after, and init() and cleanup() run around each row of that
// table. Helpers belong above Q_SLOTS, since a void slot without parameters there would be run as
// a test.
class TestConsoleService : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Must stay below _env: members are initialised in declaration order, and this one is obtained
    // from _env. It is a reference, so the tests work on the server that _env started.
    DevServer &_server = _env.startServer();
    // Owns the client that use() shares as a raw pointer, so it has to outlive the sharing.
    std::unique_ptr<BackendClient> _client;

    // Turns a coroutine into a plain call that hands back its result, so the steps of a test run
    // strictly one after another.
    template <typename T>
    static T run(QCoro::Task<T> task)
    {
        return awaitTask(std::move(task));
    }
    // Chosen over the template for tasks without a result, because overload resolution prefers an
    // exact non-template match.
    static void run(QCoro::Task<void> task) { awaitTask(std::move(task)); }

    // A fresh shared client, signed in as `email` unless empty.
    BackendClient *use(const QString &email = {})
    {
        // Assigning destroys the client of an earlier use() in the same test, so no service call
        // may come between this line and the next, which shares the new one.
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
        return _client.get();
    }

    // A second, independent sign-in: what the backend now holds for this account.
    AuthResponse signInElsewhere(const QString &email, const QString &password)
    {
        // A separate client has its own session, so the answer shows what the backend stored and
        // not what the shared client remembers.
        BackendClient other(_server.directUrl(), _server.anonKey());
        return run(other.signInWithPassword(email, password));
    }

    [[nodiscard]] QList<QJsonObject> callsTo(const QString &route) { return _server.callsTo(route); }

    // Keeps the order of the list, so comparing the names also checks the sorting.
    static QStringList names(const ConsoleDevices &devices)
    {
        QStringList out;
        for (const ConsoleDevice &d : devices.devices)
            out << d.name;
        return out;
    }

    // A change's outcome as one comparable value: "ok", or "<kind>: <message>".
    static QString outcome(const ConsoleChange &change)
    {
        // Having kind and message in one string lets a data table hold the expected result in a
        // single column, and a failed comparison prints both.
        if (change.ok())
            return QStringLiteral("ok");
        // valueToKey() gives the enumerator's name, so a missing sign-in becomes "notSignedIn: Not
        // signed in.". A value outside the enum gives a null name and leaves just ": " and the
        // message.
        return QString::fromLatin1(QMetaEnum::fromType<ConsoleChangeFailure>().valueToKey(int(change.failure->kind)))
            + QStringLiteral(": ") + change.failure->message;
    }
    // Builds the expected side of a comparison with outcome(), so the two must keep the same
    // format.
    static QString refused(ConsoleChangeFailure kind, const QString &message)
    {
        return QString::fromLatin1(QMetaEnum::fromType<ConsoleChangeFailure>().valueToKey(int(kind)))
            + QStringLiteral(": ") + message;
    }
    static QString ok() { return QStringLiteral("ok"); }
    // Works for any result whose optional failure member has a kind. A successful read gives
    // nullopt, which equals no enum value, so comparing it with an expected failure fails the
    // test.
    template <typename Read>
    static std::optional<ConsoleReadFailure> failureOf(const Read &read)
    {
        return read.failure ? std::optional(read.failure->kind) : std::nullopt;
    }

private Q_SLOTS:
    // Runs once before the tests. If a check fails here, Qt Test executes none of the test
    // functions, which avoids a long list of failures with one cause.
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        QVERIFY(_server.isReady());
    }

    // Tests change passwords, names and devices of the seeded accounts, and later ones sign in
    // with the original values, so the server starts over before each test and each data row.
    void init() { _server.reset(); }

    void cleanup()
    {
        // Sharing ends before the client is destroyed; the other way round, the service would be
        // left with a dangling pointer for a moment.
        TestEnv::shareClient(nullptr);
        _client.reset();
    }

    void withoutBackendEveryCallSaysSo()
    {
        TestEnv::shareClient(nullptr);
        QVERIFY(!ConsoleService::_userId() && !ConsoleService::email() && !ConsoleService::nickname());
        QCOMPARE(failureOf(run(ConsoleService::listDevices())), R::noBackend);
        const ConsoleOrderPage orders = run(ConsoleService::listOrders(0));
        QCOMPARE(failureOf(orders), R::noBackend);
        // A failed page must also be empty, so a caller that shows the rows without looking at the
        // failure has nothing wrong to show.
        QVERIFY(orders.orders.isEmpty() && orders.total == 0);
        QCOMPARE(failureOf(run(ConsoleService::membership())), R::noBackend);
        const std::optional<ConsoleReadError> reload = run(ConsoleService::reloadUser());
        QVERIFY(reload && reload->kind == R::noBackend);
        // The missing backend is reported before the input is looked at: the short password, the
        // malformed address and the empty nickname below would each have a failure of their own
        // otherwise.
        const QString noBackend = refused(F::noBackend, "Backend is not configured.");
        QCOMPARE(outcome(run(ConsoleService::removeDevice(kHomePc))), noBackend);
        QCOMPARE(outcome(run(ConsoleService::changePassword("x", "y"))), noBackend);
        QCOMPARE(outcome(run(ConsoleService::changeEmail("not an address"))), noBackend);
        QCOMPARE(outcome(run(ConsoleService::updateNickname(""))), noBackend);
        // Sign-out gives no result to compare; the point is that it completes without a client.
        run(ConsoleService::signOut());

        // Resolved once: a signed-in client opened afterwards stays unseen until a restart.
        _client = _env.client("demo@tarvolix.test");
        // Sets the instance directly and not through TestEnv::shareClient(), so what the service
        // has already resolved stays in place and the calls below still find no backend.
        BackendClient::setInstanceForTesting(_client.get());
        QCOMPARE(failureOf(run(ConsoleService::listDevices())), R::noBackend);
        QVERIFY(!ConsoleService::email());
    }

    void withoutSignIn()
    {
        // Without an address the client exists but has no session, which is why the failures below
        // are notSignedIn and not noBackend.
        use();
        QVERIFY(!ConsoleService::_userId());
        QCOMPARE(failureOf(run(ConsoleService::listDevices())), R::notSignedIn);
        QCOMPARE(failureOf(run(ConsoleService::listOrders(0))), R::notSignedIn);
        QCOMPARE(failureOf(run(ConsoleService::membership())), R::notSignedIn);
        QCOMPARE(outcome(run(ConsoleService::removeDevice(kHomePc))), refused(F::notSignedIn, "Not signed in."));
        // Both passwords are long enough and they differ, so no input check can be what refuses
        // this change.
        QCOMPARE(outcome(run(ConsoleService::changePassword("demo-password-1", "another-password-2"))),
                 refused(F::notSignedIn, "Not signed in."));
        // Checked after the input, so a bad address is still said to be one.
        _server.clearCalls();
        QCOMPARE(outcome(run(ConsoleService::changeEmail("new@tarvolix.test"))),
                 refused(F::notSignedIn, "Not signed in."));
        QCOMPARE(outcome(run(ConsoleService::updateNickname("Bob"))), refused(F::notSignedIn, "Not signed in."));
        // The address is malformed and nobody is signed in; getting invalidEmail shows which check
        // comes first.
        QCOMPARE(run(ConsoleService::changeEmail("new@")).failure->kind, F::invalidEmail);
        // Covers the three changes since clearCalls(): a refusal for input or for a missing
        // sign-in costs no request.
        QVERIFY(_server.calls().isEmpty());
        run(ConsoleService::signOut());
    }

    void identityComesFromTheSession()
    {
        use("demo@tarvolix.test");
        QCOMPARE(ConsoleService::_userId(), std::optional<QString>(kDemoId));
        QCOMPARE(ConsoleService::email(), std::optional<QString>("demo@tarvolix.test"));
        QCOMPARE(ConsoleService::nickname(), std::optional<QString>("Demo User"));
        // Stores a number as the name before signing in, because nickname() reads the user that
        // the session received at sign-in.
        _server.set("users", {{"email", "free@tarvolix.test"}}, {{"user_metadata", QJsonObject{{"name", 5}}}});
        use("free@tarvolix.test");
        QVERIFY(!ConsoleService::nickname()); // only text counts
    }

    void devicesNewestConnectionFirst()
    {
        use("demo@tarvolix.test");
        const ConsoleDevices r = run(ConsoleService::listDevices());
        QVERIFY(!r.failure);
        QCOMPARE(names(r), (QStringList{"Work MacBook", "Home PC", "iPhone"})); // never connected: last
        QVERIFY(r.devices.first().active);
        // removeDevice() takes this id, so a device listed without one could not be removed.
        QVERIFY(!r.devices.first().id.isEmpty());
    }

    // A read that fails says how, for every read the console makes; never an empty answer.
    void failedReadsAreFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<ConsoleReadFailure>("kind");
        // An answer with an error status counts as serviceFailed, while a dropped connection
        // counts as unreachable. The path is left out here and added by the test, so one fault
        // serves several rows.
        const QJsonObject down{{"status", 500},
                               {"content_type", "application/json"},
                               {"body", "{\"code\":\"XX000\",\"message\":\"database is down\"}"}};
        const QJsonObject dropped{{"drop", true}};
        for (const char *path : {"/rest/v1/devices", "/rest/v1/orders", "/rest/v1/my_entitlement"}) {
            QTest::addRow("%s 500", path) << QString(path) << down << R::serviceFailed;
            QTest::addRow("%s dropped", path) << QString(path) << dropped << R::unreachable;
        }
        // Stands apart from the loop because membership() has a second source for the
        // subscription, which the test must break as well.
        QTest::addRow("subscriptions 500") << "/rest/v1/my_active_subscription" << down << R::serviceFailed;
    }
    void failedReadsAreFailures()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, fault);
        QFETCH(ConsoleReadFailure, kind);
        // noplan has no plan and no free time: an empty answer would read "nothing", not "unknown".
        use("noplan@tarvolix.test");
        fault.insert("path", path);
        _server.fault(fault);
        // The subscription is read through the view, then the table: both must fail.
        if (path.endsWith("my_active_subscription")) {
            fault.insert("path", "/rest/v1/subscriptions");
            _server.fault(fault);
        }
        std::optional<ConsoleReadFailure> seen;
        // Picks the read that uses the faulted path. The entitlement and subscription paths both
        // end up in membership().
        if (path.endsWith("devices"))
            seen = failureOf(run(ConsoleService::listDevices()));
        else if (path.endsWith("orders"))
            seen = failureOf(run(ConsoleService::listOrders(0)));
        else
            seen = failureOf(run(ConsoleService::membership()));
        QCOMPARE(seen, kind);
    }

    void stoppedServiceIsUnreachable()
    {
        // Uses a server of its own, since stopping the shared one would break the tests that
        // follow.
        auto gone = std::make_unique<DevServer>();
        QVERIFY(gone->isReady());
        BackendClient client(gone->directUrl(), gone->anonKey());
        QVERIFY(run(client.signInWithPassword("demo@tarvolix.test", "demo-password-1")).session);
        TestEnv::shareClient(&client);
        // Stopped only after the sign-in, so a session exists and the calls fail for the lost
        // connection and not as notSignedIn.
        gone.reset();
        QCOMPARE(failureOf(run(ConsoleService::listDevices())), R::unreachable);
        QCOMPARE(failureOf(run(ConsoleService::listOrders(0))), R::unreachable);
        QCOMPARE(run(ConsoleService::updateNickname("Neo")).failure->kind, F::unreachable);
        // The client is a local variable and is gone before cleanup() runs, so sharing has to end
        // here.
        TestEnv::shareClient(nullptr);
    }

    void removingDevicesTouchesOnlyOurOwn()
    {
        use("demo@tarvolix.test");
        QCOMPARE(outcome(run(ConsoleService::removeDevice(kHomePc))), ok());
        QCOMPARE(names(run(ConsoleService::listDevices())), (QStringList{"Work MacBook", "iPhone"}));
        QCOMPARE(outcome(run(ConsoleService::removeDevice("e0000000-0000-4000-8000-00000000ffff"))),
                 ok());                                                           // no such row: still fine
        // The call reports ok even though nothing is deleted. The proof comes from signing in as
        // the owner below, who still has the Laptop.
        QCOMPARE(outcome(run(ConsoleService::removeDevice(kFullsLaptop))), ok()); // someone else's row
        use("full@tarvolix.test");
        QCOMPARE(names(run(ConsoleService::listDevices())), (QStringList{"Laptop", "Tablet"}));

        // Limited to DELETE, so other requests to the same path are still answered normally.
        _server.fault({{"path", "/rest/v1/devices"},
                       {"method", "DELETE"},
                       {"status", 500},
                       {"content_type", "application/json"},
                       {"body", "{\"message\":\"delete refused\"}"}});
        const ConsoleChange failed = run(ConsoleService::removeDevice(kFullsLaptop));
        // Must come before the next line, which reads through the optional failure; that is
        // undefined behaviour when it is empty.
        QVERIFY(!failed.ok());
        QCOMPARE(failed.failure->kind, F::serviceFailed);
    }

    void ordersArePagedWithAnExactCount()
    {
        use("demo@tarvolix.test");
        const ConsoleOrderPage first = run(ConsoleService::listOrders(0));
        // The total covers all orders and not just this page: 25 in all, with 20 rows here.
        QCOMPARE(first.total, 25);
        const QList<ConsoleOrder> &rows = first.orders;
        QCOMPARE(rows.size(), 20);
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1].createdAt >= rows[i].createdAt);
        // The argument is a row offset, not a page number: skipping 20 of 25 orders leaves 5.
        QCOMPARE(run(ConsoleService::listOrders(20)).orders.size(), 5);

        // The total comes from a HEAD request, which returns no rows, so it stays exact however
        // short the page is.
        const QList<QJsonObject> counts = callsTo("/rest/v1/orders");
        QVERIFY(std::any_of(counts.begin(), counts.end(),
                            [](const QJsonObject &c) { return c.value("method") == "HEAD"; }));

        use("free@tarvolix.test");
        const ConsoleOrderPage none = run(ConsoleService::listOrders(0));
        // An account without orders gives an empty page with no failure, which keeps it distinct
        // from a read that failed.
        QVERIFY(!none.failure && none.orders.isEmpty() && none.total == 0);
    }

    void failedCountFallsBackToOffsetPlusRows()
    {
        use("demo@tarvolix.test");
        _server.fault({{"path", "/rest/v1/orders"}, {"method", "HEAD"}, {"status", 500}});
        // With the count failing, the total is offset 0 plus the 20 rows received, although the
        // account has 25 orders. The page itself still succeeds.
        QCOMPARE(run(ConsoleService::listOrders(0)).total, 20);

        // Offset 40 lies beyond the 25 seeded orders, so the five rows are supplied by a fault.
        // They carry just a status and an amount, and must still be accepted as orders.
        QJsonArray five;
        for (int i = 0; i < 5; ++i)
            five.append(QJsonObject{{"status", "paid"}, {"amount", 19.9}});
        _server.fault({{"path", "/rest/v1/orders"},
                       {"method", "GET"},
                       {"status", 200},
                       {"times", 1},
                       {"content_type", "application/json"},
                       {"body", QString::fromUtf8(QJsonDocument(five).toJson(QJsonDocument::Compact))}});
        const ConsoleOrderPage page = run(ConsoleService::listOrders(40));
        // The HEAD fault is still in force, so the total is 40 + 5 = 45.
        QCOMPARE(page.total, 45);
        QCOMPARE(page.orders.size(), 5);
        QCOMPARE(page.orders.first().amount, 19.9);
    }

    void unusableOrderPages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("refused") << 400 << "{\"code\":\"PGRST100\",\"message\":\"bad order\"}";
        // The last two rows answer with status 200 but an unusable body, once a list of numbers
        // and once an object in place of a list. Both must count as a failure and not as an empty
        // page.
        QTest::newRow("not records") << 200 << "[1, 2]";
        QTest::newRow("not a list") << 200 << "{\"rows\": []}";
    }
    void unusableOrderPages()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        use("demo@tarvolix.test");
        // Only GET is faulted, so the count request could still succeed; the total must be 0 all
        // the same.
        _server.fault({{"path", "/rest/v1/orders"},
                       {"method", "GET"},
                       {"status", status},
                       {"content_type", "application/json"},
                       {"body", body}});
        const ConsoleOrderPage r = run(ConsoleService::listOrders(0));
        QCOMPARE(failureOf(r), R::serviceFailed);
        QCOMPARE(r.total, 0);
        QVERIFY(r.orders.isEmpty());
        QVERIFY(!r.failure->detail.isEmpty());
    }

    void passwordChecksBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("message");
        // Seven characters and equal to the current password, so both rules are broken and the
        // length is reported. The next row has 15 characters, which leaves equality as the sole
        // reason.
        QTest::newRow("short beats equal")
            << "1234567"
            << "1234567" << refused(F::passwordTooShort, "New password must be at least 8 characters.");
        QTest::newRow("equal") << "demo-password-1"
                               << "demo-password-1"
                               << refused(F::passwordUnchanged, "New password must differ from the current one.");
    }
    void passwordChecksBeforeAnyRequest()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, message);
        use("demo@tarvolix.test");
        // Signing in makes requests too, so the record is cleared after use() to leave just those
        // of the change.
        _server.clearCalls();
        QCOMPARE(outcome(run(ConsoleService::changePassword(current, next))), message);
        QVERIFY(_server.calls().isEmpty());
    }

    void wrongCurrentPasswordNeverReachesTheUpdate_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        const QString wrong = refused(F::currentPasswordIncorrect, "Current password is incorrect.");
        const QString unverified = "Could not verify the current password.";
        QTest::newRow("wrong") << "demo-password-2" << QJsonObject() << wrong;
        // The leading blank is part of the password, so it is sent as typed and does not match.
        QTest::newRow("not trimmed") << " demo-password-1" << QJsonObject() << wrong;
        QTest::newRow("service error") << "demo-password-1"
                                       << QJsonObject{{"status", 500}, {"body", "{\"msg\":\"oops\"}"}}
                                       << refused(F::currentPasswordUnverified, unverified);
        // Nothing answered: that is no verdict on the password, and nothing was changed.
        QTest::newRow("network") << "demo-password-1" << QJsonObject{{"drop", true}}
                                 << refused(F::unreachable, unverified);
    }
    void wrongCurrentPasswordNeverReachesTheUpdate()
    {
        QFETCH(QString, current);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        use("demo@tarvolix.test");
        // Planted after use(), because signing in needs the token path as well. Rows without a
        // fault get the server's real verdict on the password.
        if (!fault.isEmpty()) {
            fault.insert("path", "/auth/v1/token");
            fault.insert("content_type", "application/json");
            _server.fault(fault);
        }
        _server.clearCalls();
        QCOMPARE(outcome(run(ConsoleService::changePassword(current, "brand-new-password"))), message);
        // The new password would be sent to this path, so no call here means the change stopped at
        // verifying the current one.
        QVERIFY(callsTo("/auth/v1/user").isEmpty());
        // The sign-in below uses the path that was just made to fail.
        _server.clearFaults();
        QVERIFY(signInElsewhere("demo@tarvolix.test", "demo-password-1").session); // unchanged
    }

    void passwordChange()
    {
        use("demo@tarvolix.test");
        QCOMPARE(outcome(run(ConsoleService::changePassword("demo-password-1", " brand new password "))), ok());
        QVERIFY(signInElsewhere("demo@tarvolix.test", " brand new password ").session); // as typed, blanks and all
        // Changing the password must not sign the user out of the running client.
        QVERIFY(_client->currentSession());

        // The backend's own refusal of the new password comes through as its message.
        _server.fault({{"path", "/auth/v1/user"},
                       {"method", "PUT"},
                       {"status", 422},
                       {"content_type", "application/json"},
                       {"body",
                        "{\"code\":422,\"error_code\":\"weak_password\",\"msg\":\"Password is known to be weak and "
                        "easy to guess\"}"}});
        // The current password is the one set above, and the new one passes the local checks with
        // 12 characters, so the refusal can come from the update alone.
        QCOMPARE(outcome(run(ConsoleService::changePassword(" brand new password ", "password1234"))),
                 refused(F::refused, "Password is known to be weak and easy to guess"));
    }

    void emailChecks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        const QString invalid = refused(F::invalidEmail, "Enter a valid email address.");
        QTest::newRow("no dot after @") << "user@localhost" << invalid;
        QTest::newRow("second @") << "a@b@tarvolix.test" << invalid;
        QTest::newRow("blank inside") << "us er@tarvolix.test" << invalid;
        QTest::newRow("only blanks") << "   " << invalid;
        // Blanks and tabs around the address are removed before it is compared with the current
        // one.
        QTest::newRow("same, with blanks")
            << "  demo@tarvolix.test\t" << refused(F::sameEmail, "That is already your email address.");
        // The address is well formed and differs from the current one, so it passes the local
        // checks and the text is the backend's own.
        QTest::newRow("taken") << "free@tarvolix.test"
                               << refused(F::refused, "A user with this email address has already been registered");
    }
    void emailChecks()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        use("demo@tarvolix.test");
        QCOMPARE(outcome(run(ConsoleService::changeEmail(address))), message);
        // None of the refused changes may send a confirmation mail.
        QVERIFY(_server.outbox().isEmpty());
    }

    void emailChangeWaitsForConfirmation()
    {
        use("demo@tarvolix.test");
        QCOMPARE(outcome(run(ConsoleService::changeEmail("  renamed@tarvolix.test "))), ok());
        // A result of ok means the request was accepted; the address stays the old one until the
        // link in the mail is opened.
        QCOMPARE(ConsoleService::email(), std::optional<QString>("demo@tarvolix.test"));
        const QJsonArray mails = _server.outbox();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0].toObject().value("kind"), QJsonValue("email_change"));
        // The mail goes to the new address, with the blanks typed around it removed.
        QCOMPARE(mails[0].toObject().value("to"), QJsonValue("renamed@tarvolix.test"));
    }

    void confirmedEmailChangeIsReadAgain()
    {
        use("demo@tarvolix.test");
        QVERIFY(run(ConsoleService::changeEmail("renamed@tarvolix.test")).ok());
        // The link answers with a redirect, HTTP status 303.
        QCOMPARE(openNewestMailLink(_server), 303);
        // The session still holds the user from before the link; asking again brings the change.
        QCOMPARE(ConsoleService::email(), std::optional<QString>("demo@tarvolix.test"));
        // Here nullopt means there was no error.
        QCOMPARE(run(ConsoleService::reloadUser()), std::nullopt);
        QCOMPARE(ConsoleService::email(), std::optional<QString>("renamed@tarvolix.test"));

        // reloadUser() goes through the token path, so dropping that connection makes the reload
        // fail.
        _server.fault({{"path", "/auth/v1/token"}, {"drop", true}});
        const std::optional<ConsoleReadError> dropped = run(ConsoleService::reloadUser());
        QVERIFY(dropped && dropped->kind == R::unreachable);
        QCOMPARE(ConsoleService::email(), std::optional<QString>("renamed@tarvolix.test")); // kept
    }

    // What each seeded account may use now, as the overview tells it.
    void membershipOfTheSeededAccounts_data()
    {
        using K = ConsoleMembership::Kind;
        QTest::addColumn<QString>("email");
        QTest::addColumn<K>("kind");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("endsInHours"); // roughly; 0 for no end
        QTest::newRow("paid") << "demo@tarvolix.test" << K::paid << "Pro Quarterly" << 5 << 30 * 24;
        QTest::newRow("free time") << "free@tarvolix.test" << K::freeTime << "" << 1 << 53;
        // A negative number of hours means the end lies in the past.
        QTest::newRow("free time ended") << "expired@tarvolix.test" << K::freeTimeEnded << "" << 0 << -48;
        // A lapsed plan keeps its name and its limit of 2 devices, unlike ended free time, which
        // reports 0. A caller must look at the kind, not the limit, to know whether access is
        // current.
        QTest::newRow("lapsed plan") << "lapsed@tarvolix.test" << K::lapsed << "Basic Monthly" << 2 << -72;
        QTest::newRow("nothing") << "noplan@tarvolix.test" << K::none << "" << 0 << 0;
    }
    void membershipOfTheSeededAccounts()
    {
        QFETCH(QString, email);
        QFETCH(ConsoleMembership::Kind, kind);
        QFETCH(QString, plan);
        QFETCH(int, limit);
        QFETCH(int, endsInHours);
        use(email);
        const ConsoleMembershipRead read = run(ConsoleService::membership());
        QVERIFY(!read.failure);
        QCOMPARE(read.membership.kind, kind);
        QCOMPARE(read.membership.planName, plan);
        QCOMPARE(read.membership.maxDevices, limit);
        // The 0 in the table stands for a missing end, so the account without a plan must have no
        // expiresAt at all.
        QCOMPARE(read.membership.expiresAt.has_value(), endsInHours != 0);
        if (endsInHours != 0) {
            const std::optional<QDateTime> end = ConsoleService::timeOf(*read.membership.expiresAt);
            QVERIFY(end);
            // Integer division cuts towards zero: an end 53 hours after seeding is 52 full hours
            // away a few seconds later. The check below therefore allows a difference of one hour.
            const qint64 hours = QDateTime::currentDateTimeUtc().secsTo(*end) / 3600;
            QVERIFY2(qAbs(hours - endsInHours) <= 1, qPrintable(QString::number(hours)));
        }
    }

    void nicknames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const QString tooLong = refused(F::nicknameTooLong, "Nickname must be 20 characters or fewer.");
        // The raw text has 23 characters, 2 + 20 + 1, and passes because the blanks are removed
        // before counting.
        QTest::newRow("20 after trimming") << "  " + QString(20, QLatin1Char('n')) + " " << ok();
        QTest::newRow("21") << QString(21, QLatin1Char('n')) << tooLong;
        QTest::newRow("blanks") << " \t " << refused(F::nicknameEmpty, "Nickname cannot be empty.");
        // The length counts UTF-16 units, as QString::size() does. The three flag letters take two
        // units each, so 10 + 5 + 6 = 21 is over the limit, although there are just 18 code
        // points.
        QTest::newRow("emoji counts twice")
            << QString(10, QLatin1Char('n')) + QString(5, QChar(0x4E2D)) + QStringLiteral("🇭🇰🇭") << tooLong;
    }
    void nicknames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        use("demo@tarvolix.test");
        QCOMPARE(outcome(run(ConsoleService::updateNickname(name))), expected);
        // A successful change shows in the session at once, without reloadUser(); a refused one
        // leaves the seeded name.
        QCOMPARE(ConsoleService::nickname(), std::optional<QString>(expected == ok() ? name.trimmed() : "Demo User"));
    }

    void nicknameReachesTheBackend()
    {
        use("demo@tarvolix.test");
        QCOMPARE(outcome(run(ConsoleService::updateNickname(" 小明 "))), ok());
        QCOMPARE(ConsoleService::nickname(), std::optional<QString>("小明"));
        // nickname() reads the running session, so a new sign-in is needed to show that the name
        // was stored, and that it survives as non-Latin text.
        const AuthResponse fresh = signInElsewhere("demo@tarvolix.test", "demo-password-1");
        QVERIFY(fresh.session);
        QCOMPARE(fresh.session->user.userMetadata.value("name"), QVariant("小明"));
    }

    void signOutForgetsTheSession()
    {
        use("demo@tarvolix.test");
        run(ConsoleService::signOut());
        QVERIFY(!ConsoleService::_userId());
        QCOMPARE(failureOf(run(ConsoleService::listDevices())), R::notSignedIn);
        // Stands in for the next start of the program: a new client tries to restore a session and
        // must find none.
        BackendClient restarted(_server.directUrl(), _server.anonKey());
        run(restarted.restoreSession());
        QVERIFY(!restarted.currentSession());

        // The service being unreachable changes nothing for the caller.
        use("demo@tarvolix.test");
        // Sign-out ends the local session even when the backend never hears of it.
        _server.fault({{"path", "/auth/v1/logout"}, {"drop", true}});
        run(ConsoleService::signOut());
        QVERIFY(!ConsoleService::_userId());
    }
};

// Runs on a QCoreApplication, so the test needs no display. The include below brings in the moc
// output, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestConsoleService)
#include "tst_console_service.moc"
