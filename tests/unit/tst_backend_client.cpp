// The backend client against the development service: the HTTP it speaks, its typed errors,
// its time limits, and the session it keeps, refreshes and forgets.
#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "await_task.h"
#include "test_env.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QCoroTask>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Id of the demo account in the devserver's data. The sign-in test checks it against the session,
// and the table tests filter by it.
const QString kDemoId = QStringLiteral("a0000000-0000-4000-8000-000000000001");

// Drives a task to its end and returns its value. An error thrown by the task comes out of this
// call, so use it where success is expected and failureOf where an error is.
template <typename T>
T run(QCoro::Task<T> task)
{
    return awaitTask(std::move(task));
}

// The error a call ends with, or none when it succeeded (or threw something else).
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const E &e) {
        // Returns a copy, so the error can still be examined after the handler has ended.
        return e;
    } catch (const std::exception &e) {
        // Handlers are tried in order, so this general one has to stay after the one for E. The
        // wrong type is logged and the caller gets no value, which makes its QVERIFY fail with the
        // reason in the output.
        qWarning() << "unexpected error type:" << e.what();
    }
    return std::nullopt;
}

// The most recent call to a route, or an empty object when there was none; expiryNumbersOutOfRange
// uses the empty result to show that no refresh was sent.
QJsonObject lastCall(DevServer &server, const QString &route)
{
    const QList<QJsonObject> calls = server.callsTo(route);
    return calls.isEmpty() ? QJsonObject() : calls.last();
}

} // namespace

// The tests share one devserver but make their own clients. Clients for the same address have the
// same storage key and so the same stored session, which lets a second client play the part of the
// app after a restart.
class TestBackendClient : public QObject {
    Q_OBJECT

private:
    TestEnv _env;
    DevServer *_server = nullptr;

    // Without a url the client goes through the relay and starts with no session in memory, even
    // if one is stored; restoreSession() has to be called for that.
    std::unique_ptr<BackendClient> client(const QString &url = {})
    {
        return url.isEmpty() ? _env.client({}, TestEnv::Route::relay)
                             : std::make_unique<BackendClient>(url, _server->anonKey());
    }
    std::unique_ptr<BackendClient> signedIn(const QString &name = QStringLiteral("demo"))
    {
        return _env.client(name + QStringLiteral("@tarvolix.test"), TestEnv::Route::relay);
    }
    // Where the session lies when no secure store answers, as is the case in this process.
    QString storedFile(const BackendClient &c) const { return FallbackFileStore::pathFor(c.storageKey()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        _server = &_env.startServer();
        QVERIFY(_server->isReady());
    }

    // Undoes the changes to the server's data as well as the faults:
    // deleteRemovesOnlyTheMatchingRows, for one, expects three devices and leaves two.
    void init() { _server->reset(); }

    void storageKeyUsesTheFirstHostLabel()
    {
        QCOMPARE(BackendClient::storageKeyFor(QUrl(QStringLiteral("https://abcd.supabase.co"))),
                 QStringLiteral("sb-abcd-auth-token"));
        QCOMPARE(BackendClient::storageKeyFor(QUrl(QStringLiteral("http://127.0.0.1:54321/api"))),
                 QStringLiteral("sb-127-auth-token"));
    }

    void queryStringIsEncoded()
    {
        // The user_id value contains the characters that would split or cut a query if sent bare:
        // an ampersand, an equals sign, a plus and a hash.
        const QByteArray query = RestQuery(QStringLiteral("orders"))
                                     .select(QStringLiteral("*, plan:plans(*)"))
                                     .eq(QStringLiteral("user_id"), QStringLiteral("a&b=c+d#e"))
                                     .eq(QStringLiteral("is_active"), true)
                                     .orderBy(QStringLiteral("last_connected_at"), false)
                                     .orderBy(QStringLiteral("created_at"), false)
                                     .limit(20)
                                     .offset(40)
                                     .encodedQuery();
        // The space in the select list is dropped, not encoded. In the filter only the value is
        // escaped, giving eq.a%26b%3Dc%2Bd%23e, and the two orderBy calls end up in one "order"
        // parameter joined by an encoded comma, in the order they were made.
        QCOMPARE(query,
                 QByteArray("select=%2A%2Cplan%3Aplans%28%2A%29&user_id=eq.a%26b%3Dc%2Bd%23e&is_active=eq.true"
                            "&order=last_connected_at.desc.nullslast%2Ccreated_at.desc.nullslast&limit=20&offset=40"));
    }

    // --- authentication ---------------------------------------------------------------------

    void signInRefusalsAreAuthErrors_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::newRow("wrong password") << "demo@tarvolix.test"
                                        << "nope"
                                        << "Invalid login credentials"
                                        << "invalid_credentials";
        // Same message and code as for a wrong password, so a caller cannot tell the two cases
        // apart.
        QTest::newRow("unknown user") << "ghost@tarvolix.test"
                                      << "x"
                                      << "Invalid login credentials"
                                      << "invalid_credentials";
        QTest::newRow("unconfirmed") << "unconfirmed@tarvolix.test"
                                     << "unconfirmed-password-1"
                                     << "Email not confirmed"
                                     << "email_not_confirmed";
    }

    void signInRefusalsAreAuthErrors()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, code);
        auto c = client();
        const auto error = failureOf<AuthError>(c->signInWithPassword(email, password));
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->code(), code);
        // The status is 400 for each row, so callers have to look at the code to distinguish an
        // unconfirmed address from wrong credentials.
        QCOMPARE(error->status(), 400);
        QVERIFY(!c->currentSession());
    }

    void signInKeepsTheSessionOwnerOnly()
    {
        auto c = client();
        // The spy has to be connected before the sign-in, or the signal would be missed.
        QSignalSpy events(c.get(), &BackendClient::authStateChanged);
        const AuthResponse response =
            run(c->signInWithPassword(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")));
        QVERIFY(response.session);
        QCOMPARE(response.session->user.id, kDemoId);
        QCOMPARE(c->currentUser()->email, QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(c->currentUser()->userMetadata.value(QStringLiteral("name")).toString(), QStringLiteral("Demo User"));
        QCOMPARE(events.size(), 1);
        // The first index picks the emission, the second its first argument, which the spy keeps
        // as a QVariant.
        QCOMPARE(events.first().first().value<BackendClient::AuthEvent>(), BackendClient::AuthEvent::signedIn);
        // No secure store answers in this test process: the session went to the owner-only file.
        const QFileInfo file(storedFile(*c));
        QVERIFY(file.exists());
        // Qt also reports what the current user may do through the User flags, so those are masked
        // out. What remains must be exactly read and write for the owner; one bit for group or
        // others fails the comparison.
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void sessionSurvivesARestartAndSignOutForgetsIt()
    {
        QString userId;
        {
            // The inner scope destroys the first client, so the second can know the session only
            // from the store.
            auto first = signedIn();
            userId = first->currentUser()->id;
        }
        auto second = client();
        // Creating a client does not load the stored session by itself.
        QVERIFY(!second->currentSession());
        run(second->restoreSession());
        QVERIFY(second->currentSession());
        QCOMPARE(second->currentUser()->id, userId);
        // A request proves more than the restored fields do: the server still accepts the stored
        // token and finds the demo user's 25 orders.
        QCOMPARE(run(second->count(RestQuery(QStringLiteral("orders")).eq(QStringLiteral("user_id"), userId))),
                 qint64(25));

        // Connected after the restore, so the single event counted below belongs to the sign-out.
        QSignalSpy events(second.get(), &BackendClient::authStateChanged);
        run(second->signOut());
        QVERIFY(!second->currentSession());
        QCOMPARE(events.size(), 1);
        // With the local scope the server ends this session and leaves the user's sessions on
        // other devices alone.
        QCOMPARE(lastCall(*_server, QStringLiteral("/auth/v1/logout")).value(QLatin1String("query")).toString(),
                 QStringLiteral("scope=local"));
        QVERIFY(!QFileInfo::exists(storedFile(*second)));

        auto third = client();
        // With nothing stored, restoring completes without an error and leaves the client signed
        // out.
        run(third->restoreSession());
        QVERIFY(!third->currentSession());
    }

    void signUpWithAndWithoutConfirmation()
    {
        auto c = client();
        // The process id gives an address that the server's own data does not contain.
        const QString email = QStringLiteral("new-%1@example.test").arg(QCoreApplication::applicationPid());
        const AuthResponse plain =
            run(c->signUp(email, QStringLiteral("secret-pass-1"), {{QStringLiteral("name"), QStringLiteral("Neu")}}));
        QVERIFY(plain.session);
        QCOMPARE(c->currentUser()->userMetadata.value(QStringLiteral("name")).toString(), QStringLiteral("Neu"));
        // Registering the same address again has to fail with a typed AuthError, not with an empty
        // response.
        const auto taken = failureOf<AuthError>(c->signUp(email, QStringLiteral("secret-pass-1"), {}));
        QVERIFY(taken);
        QCOMPARE(taken->message(), QStringLiteral("User already registered"));

        // The shared server signs new users in at once, so the confirmation path needs a server of
        // its own started with this option.
        DevServer confirming({QStringLiteral("--confirm-email")});
        QVERIFY(confirming.isReady());
        BackendClient other(confirming.directUrl(), confirming.anonKey());
        const AuthResponse pending = run(other.signUp(email, QStringLiteral("secret-pass-1"), {}));
        // Until the address is confirmed the response has a user but no session, and the client
        // must not take that for a sign-in.
        QVERIFY(!pending.session);
        QVERIFY(pending.user);
        QCOMPARE(pending.user->email, email);
        QVERIFY(!other.currentSession());

        run(other.resend(email));
        const QString redirect = confirming.siteUrl() + QStringLiteral("/auth");
        run(other.resetPasswordForEmail(email, redirect));
        const QJsonArray mails = confirming.outbox();
        // One mail from the sign-up, one from the resend and one from the reset, in that order;
        // the checks below rely on these positions.
        QCOMPARE(mails.size(), 3);
        QCOMPARE(mails.at(1).toObject().value(QLatin1String("kind")).toString(), QStringLiteral("signup"));
        QCOMPARE(mails.at(2).toObject().value(QLatin1String("kind")).toString(), QStringLiteral("recovery"));
        QCOMPARE(mails.at(2).toObject().value(QLatin1String("redirect_to")).toString(), redirect);
    }

    void updateUserReplacesTheSessionUser()
    {
        auto c = signedIn();
        QSignalSpy events(c.get(), &BackendClient::authStateChanged);
        UserAttributes change;
        change.data = QVariantMap{{QStringLiteral("name"), QStringLiteral("Renamed")}};
        const AuthUser user = run(c->updateUser(change));
        QCOMPARE(user.userMetadata.value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));
        // The answer was checked above; this checks that the client's own copy of the user was
        // replaced too.
        QCOMPARE(c->currentUser()->userMetadata.value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));
        QCOMPARE(events.first().first().value<BackendClient::AuthEvent>(), BackendClient::AuthEvent::userUpdated);
        // A fresh client reads the store, so this part fails if the update changed the session in
        // memory alone.
        auto restarted = client();
        run(restarted->restoreSession());
        QCOMPARE(restarted->currentUser()->userMetadata.value(QStringLiteral("name")).toString(),
                 QStringLiteral("Renamed"));

        // The store still has a session, but this client has not restored it, so the update is
        // refused for want of one.
        auto anonymous = client();
        const auto missing = failureOf<AuthError>(anonymous->updateUser(change));
        QVERIFY(missing);
        QCOMPARE(missing->message(), QStringLiteral("Auth session missing!"));
    }

    void refusedRefreshSignsOut()
    {
        auto c = signedIn();
        // Answers one token request with a refusal of the refresh token itself, after which the
        // session cannot be renewed.
        _server->fault({{QStringLiteral("path"), QStringLiteral("/auth/v1/token")},
                        {QStringLiteral("status"), 400},
                        {QStringLiteral("body"),
                         QStringLiteral("{\"code\":400,\"error_code\":\"refresh_token_not_found\",\"msg\":\"Invalid "
                                        "Refresh Token: Refresh Token Not Found\"}")},
                        {QStringLiteral("times"), 1}});
        QSignalSpy events(c.get(), &BackendClient::authStateChanged);
        const auto error = failureOf<AuthError>(c->refreshSession());
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("refresh_token_not_found"));
        // A refused refresh ends the session everywhere: in memory, for listeners through
        // signedOut, and in the store, so that a restart does not bring the dead token back.
        QVERIFY(!c->currentSession());
        QCOMPARE(events.first().first().value<BackendClient::AuthEvent>(), BackendClient::AuthEvent::signedOut);
        QVERIFY(!QFileInfo::exists(storedFile(*c)));
    }

    void aRejectedTokenIsRefreshedAndTheCallRetried()
    {
        auto c = signedIn();
        // Kept for the comparison at the end: a changed refresh token is the trace of the refresh
        // that the caller does not otherwise see.
        const QString before = c->currentSession()->refreshToken;
        // With "times" at 1 the fault is used up by the first request. The client gets the 401,
        // refreshes its session, sends the select again, and this time the table answers with 25
        // rows.
        _server->fault({{QStringLiteral("path"), QStringLiteral("/rest/v1/orders")},
                        {QStringLiteral("status"), 401},
                        {QStringLiteral("body"), QStringLiteral("{\"code\":\"PGRST303\",\"message\":\"JWT expired\"}")},
                        {QStringLiteral("times"), 1}});
        const QVariantList rows =
            run(c->select(RestQuery(QStringLiteral("orders")).eq(QStringLiteral("user_id"), kDemoId)));
        QCOMPARE(rows.size(), 25);
        QVERIFY(c->currentSession()->refreshToken != before);
    }

    void tokensAreRefreshedBeforeTheyExpire()
    {
        // Access tokens of this server last four seconds, so the scheduled refresh comes while the
        // test is watching.
        DevServer shortLived({QStringLiteral("--token-lifetime"), QStringLiteral("4")});
        QVERIFY(shortLived.isReady());
        BackendClient c(shortLived.directUrl(), shortLived.anonKey());
        run(c.signInWithPassword(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")));
        const QString before = c.currentSession()->refreshToken;
        // Connected after the sign-in, so the first event recorded is the refresh and not
        // signedIn.
        QSignalSpy events(&c, &BackendClient::authStateChanged);
        // Nothing here asks for a refresh. The wait runs the event loop so that the client's own
        // timer can fire, and returns as soon as the signal arrives.
        QVERIFY(events.wait(10000));
        QCOMPARE(events.first().first().value<BackendClient::AuthEvent>(), BackendClient::AuthEvent::tokenRefreshed);
        QVERIFY(c.currentSession()->refreshToken != before);
        // Past the first token's lifetime every call still runs as the user.
        QTest::qWait(4500);
        // By now the token from the sign-in has run out, so the count works only with a refreshed
        // one.
        QCOMPARE(run(c.count(RestQuery(QStringLiteral("orders")).eq(QStringLiteral("user_id"), kDemoId))), qint64(25));
    }

    void resetVerifierIsKeptOnlyAfterTheRequest()
    {
        auto c = client();
        const QString verifierFile = FallbackFileStore::pathFor(c->storageKey() + QStringLiteral("-code-verifier"));
        // An earlier slot or run may have left a verifier, which would spoil the check that none
        // exists after the failed request.
        QFile::remove(verifierFile);
        _server->fault({{QStringLiteral("path"), QStringLiteral("/auth/v1/recover")},
                        {QStringLiteral("status"), 500},
                        {QStringLiteral("times"), 1}});
        QVERIFY(failureOf<AuthError>(c->resetPasswordForEmail(QStringLiteral("demo@tarvolix.test"), QString())));
        // A failed request must leave no verifier behind, since no mail was sent that could use
        // it.
        QVERIFY(!QFileInfo::exists(verifierFile));
        run(c->resetPasswordForEmail(QStringLiteral("demo@tarvolix.test"), QString()));
        // Waits for pending writes to the store; without it the file check could come too early.
        run(c->flushStore());
        QVERIFY(QFileInfo::exists(verifierFile));

        // The mailed link's code is exchanged with the verifier this run keeps, even when the
        // store has lost it meanwhile.
        QFile::remove(verifierFile);
        const QString link = _server->outbox().last().toObject().value(QLatin1String("link")).toString();
        QNetworkAccessManager browser;
        QNetworkRequest open{QUrl(link)};
        // The code is in the address the server redirects to, so the redirect is read from the
        // Location header instead of being followed.
        open.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = browser.get(open);
        // Waits with the event loop running, which the reply needs in order to finish, and gives
        // up after ten seconds.
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
        const QUrl landing(QString::fromUtf8(reply->rawHeader("Location")));
        reply->deleteLater();
        const QString code = QUrlQuery(landing).queryItemValue(QStringLiteral("code"));
        QVERIFY2(!code.isEmpty(), qPrintable(landing.toString()));
        // The file was removed above, so this exchange can succeed only with the verifier held in
        // memory by the same client that asked for the reset.
        QCOMPARE(run(c->exchangeCodeForSession(code)).user.email, QStringLiteral("demo@tarvolix.test"));
        QVERIFY(c->currentSession());
    }

    // Expiry numbers from the network at the edges of their types: the refresh is neither
    // scheduled at once (an overflow or a truncated timer) nor lost.
    void expiryNumbersOutOfRange_data()
    {
        // Columns of QJsonValue can hold a missing number as well as doubles that fit no integer
        // type.
        QTest::addColumn<QJsonValue>("expiresAt");
        QTest::addColumn<QJsonValue>("expiresIn");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // 30 days are 2,592,000,000 ms, more than the 2,147,483,647 a signed 32-bit timer interval
        // can hold.
        QTest::newRow("a month ahead") << QJsonValue(double(now + 30 * 86400)) << QJsonValue(3600);
        // 2^32 ms and a second or so ahead: a timer truncated to 32 bits would fire within the wait.
        QTest::newRow("49.7 days ahead") << QJsonValue(double(now + 4294969 + 60)) << QJsonValue(3600);
        // This lies within about 76,000 of the largest signed 64-bit number, so adding the current
        // time in seconds or multiplying by 1000 would overflow.
        QTest::newRow("at the 64-bit limit") << QJsonValue(9.2233720368547e18) << QJsonValue(9.2233720368547e18);
        // A default QJsonValue is null, so the expiry has to be worked out from the lifetime, and
        // now plus this lifetime does not fit in 64 bits.
        QTest::newRow("lifetime only, huge") << QJsonValue() << QJsonValue(9.2233720368547e18);
        // Neither number fits in 64 bits, and converting such a double directly is undefined in
        // C++. The lifetime is negative as well and still has to end up at zero or more.
        QTest::newRow("far beyond") << QJsonValue(1e300) << QJsonValue(-1e300);
    }
    void expiryNumbersOutOfRange()
    {
        QFETCH(QJsonValue, expiresAt);
        QFETCH(QJsonValue, expiresIn);
        // The refresh token is made up, so a refresh sent too early would be refused and would
        // sign the client out, which the last session check would also notice.
        const QJsonObject stored{{QStringLiteral("access_token"), QStringLiteral("a.b.c")},
                                 {QStringLiteral("refresh_token"), QStringLiteral("not-a-real-token")},
                                 {QStringLiteral("expires_at"), expiresAt},
                                 {QStringLiteral("expires_in"), expiresIn},
                                 {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), kDemoId}}}};
        auto c = client();
        // Written straight into the store under the client's own key, so that restoreSession()
        // reads these numbers as if an earlier run had saved them.
        QCOMPARE(FallbackFileStore::write(c->storageKey(), QString::fromUtf8(QJsonDocument(stored).toJson())),
                 QString());
        run(c->restoreSession());
        QVERIFY(c->currentSession());
        // An expiry that wrapped round to the past would make the session look expired and call
        // for a refresh at once.
        QVERIFY(c->currentSession()->expiresAt > QDateTime::currentSecsSinceEpoch());
        // Numbers beyond the limits have to be brought into range, which keeps later arithmetic on
        // them from overflowing.
        QVERIFY(c->currentSession()->expiresAt <= AuthSession::maxExpiresAt);
        QVERIFY(c->currentSession()->expiresIn >= 0 && c->currentSession()->expiresIn <= AuthSession::maxLifetime);
        _server->clearCalls();
        // Keeps the event loop running, so a timer with a truncated or negative interval would get
        // its chance to fire.
        QTest::qWait(2500);
        QVERIFY(lastCall(*_server, QStringLiteral("/auth/v1/token")).isEmpty());
        QVERIFY(c->currentSession());
        // Removes the made-up session so that a later client with the same key does not restore
        // it.
        FallbackFileStore::remove(c->storageKey());
    }

    // --- tables, functions ------------------------------------------------------------------

    void readsFilterOrderAndPage()
    {
        auto c = signedIn();
        const QVariantList page = run(c->select(RestQuery(QStringLiteral("orders"))
                                                    .eq(QStringLiteral("user_id"), kDemoId)
                                                    .orderBy(QStringLiteral("created_at"), false)
                                                    .limit(20)
                                                    .offset(20)));
        // The user has 25 orders, so skipping 20 leaves 5 although the limit allows 20.
        QCOMPARE(page.size(), 5);
        const QJsonObject call = lastCall(*_server, QStringLiteral("/rest/v1/orders"));
        // The recorded query is still encoded; FullyDecoded below brings the values back to plain
        // text for the comparison.
        const QUrlQuery sent(call.value(QLatin1String("query")).toString());
        QCOMPARE(sent.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded),
                 QStringLiteral("created_at.desc.nullslast"));
        QCOMPARE(sent.queryItemValue(QStringLiteral("offset"), QUrl::FullyDecoded), QStringLiteral("20"));

        const QVariantList plans = run(c->select(RestQuery(QStringLiteral("plans"))
                                                     .eq(QStringLiteral("is_active"), true)
                                                     .orderBy(QStringLiteral("price"), true)));
        // Ascending by price puts the free plan first, which shows that the direction flag was
        // respected.
        QCOMPARE(plans.first().toMap().value(QStringLiteral("id")).toString(), QStringLiteral("free"));
        QCOMPARE(plans.size(), 4);
    }

    void filterValuesArriveUnchanged()
    {
        // Sent bare, the ampersand would start a second user_id filter, the hash would cut off the
        // rest and the plus could be read as a space. The literal %20 must not be decoded into a
        // space either, and the last character needs UTF-8.
        const QString odd = QStringLiteral("A+B&user_id=neq.x#frag%20 中");
        // Gives the existing order TVDEMO0001 the odd number, so the select below finds a row only
        // if the value arrives unchanged.
        _server->set(QStringLiteral("orders"), {{QStringLiteral("out_trade_no"), QStringLiteral("TVDEMO0001")}},
                     {{QStringLiteral("out_trade_no"), odd}});
        auto c = signedIn();
        const auto row = run(c->selectMaybeSingle(RestQuery(QStringLiteral("orders"))
                                                      .select(QStringLiteral("status"))
                                                      .eq(QStringLiteral("out_trade_no"), odd)));
        QVERIFY(row);
        QCOMPARE(row->value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
    }

    void singleRows()
    {
        auto c = signedIn();
        // The common part of the queries below. Each one extends a copy, so a filter added for one
        // case does not carry over into the next.
        const RestQuery orders = RestQuery(QStringLiteral("orders")).select(QStringLiteral("status"));
        // No match is a normal answer for selectMaybeSingle: an empty optional and no error.
        QVERIFY(!run(
            c->selectMaybeSingle(RestQuery(orders).eq(QStringLiteral("out_trade_no"), QStringLiteral("NO-SUCH")))));
        // Several matches are an error even here. The user has 25 orders, and the client reports
        // that instead of picking one.
        const auto many =
            failureOf<RestError>(c->selectMaybeSingle(RestQuery(orders).eq(QStringLiteral("user_id"), kDemoId)));
        QVERIFY(many);
        QCOMPARE(many->code(), QStringLiteral("PGRST116"));
        const QVariantMap one =
            run(c->selectSingle(RestQuery(orders).eq(QStringLiteral("out_trade_no"), QStringLiteral("TVDEMO0001"))));
        QCOMPARE(one.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        // The same filter that gave an empty optional above is an error for selectSingle, which
        // promises exactly one row.
        const auto none = failureOf<RestError>(
            c->selectSingle(RestQuery(orders).eq(QStringLiteral("out_trade_no"), QStringLiteral("NO-SUCH"))));
        QVERIFY(none);
        QCOMPARE(none->code(), QStringLiteral("PGRST116"));
        QCOMPARE(none->status(), 406);
    }

    void deleteRemovesOnlyTheMatchingRows()
    {
        auto c = signedIn();
        const RestQuery mine = RestQuery(QStringLiteral("devices")).eq(QStringLiteral("user_id"), kDemoId);
        QCOMPARE(run(c->count(mine)), qint64(3));
        // Both filters apply together, so of the user's three devices the one with this id goes
        // and two remain.
        run(c->remove(
            RestQuery(mine).eq(QStringLiteral("id"), QStringLiteral("e0000000-0000-4000-8000-000000000001"))));
        QCOMPARE(run(c->count(mine)), qint64(2));
    }

    void restRefusalsAreRestErrors()
    {
        auto c = signedIn();
        const auto error =
            failureOf<RestError>(c->select(RestQuery(QStringLiteral("orders")).select(QStringLiteral("nope"))));
        QVERIFY(error);
        // PostgreSQL's code for an undefined column, passed on unchanged so that callers can test
        // for it.
        QCOMPARE(error->code(), QStringLiteral("42703"));
        QCOMPARE(error->status(), 400);
        QVERIFY(error->message().contains(QStringLiteral("nope")));
    }

    void databaseAndServerSideFunctions()
    {
        auto c = signedIn();
        const QVariant registered = run(c->rpc(QStringLiteral("register_device"),
                                               {{QStringLiteral("p_device_id"), QStringLiteral("test-device-1")},
                                                {QStringLiteral("p_device_name"), QStringLiteral("Linux")},
                                                {QStringLiteral("p_device_type"), QStringLiteral("linux")}}));
        // The function returns a list of rows. value(0) gives an empty variant for an empty list,
        // so a missing row fails the comparison instead of reading out of bounds.
        QCOMPARE(registered.toList().value(0).toMap().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

        const FunctionResponse checkout = run(c->invoke(
            QStringLiteral("create-checkout"), {{QStringLiteral("plan_id"), QStringLiteral("basic-monthly")}}));
        QCOMPARE(checkout.status, 200);
        QVERIFY(checkout.data.toMap().value(QStringLiteral("url")).toString().contains(QStringLiteral("/pay/")));

        // A refusal by the function is thrown, not returned with its status, and the error keeps
        // the parsed body so that callers can read the function's own code from it.
        const auto refused = failureOf<FunctionError>(
            c->invoke(QStringLiteral("create-checkout"), {{QStringLiteral("plan_id"), QStringLiteral("free")}}));
        QVERIFY(refused);
        QCOMPARE(refused->status(), 400);
        QCOMPARE(refused->body().toMap().value(QStringLiteral("code")).toString(), QStringLiteral("plan_free"));
    }

    void timeLimitsAndNetworkFailures()
    {
        auto c = signedIn();
        // The answer comes after 3000 ms while the query allows 300 ms, so the client's limit ends
        // the call long before the server replies.
        _server->fault({{QStringLiteral("path"), QStringLiteral("/rest/v1/plans")},
                        {QStringLiteral("delay_ms"), 3000},
                        {QStringLiteral("times"), 1}});
        const auto slow = failureOf<TransportError>(c->select(RestQuery(QStringLiteral("plans")).timeout(300ms)));
        QVERIFY(slow);
        // Both kinds of failure are TransportErrors; timedOut() is what separates a slow server
        // from an unreachable one.
        QVERIFY(slow->timedOut());

        // Every attempt dropped: the network layer retries a dropped request once by itself.
        _server->fault(
            {{QStringLiteral("path"), QStringLiteral("/functions/v1/vpn-config")}, {QStringLiteral("drop"), true}});
        const auto dropped = failureOf<TransportError>(c->invoke(QStringLiteral("vpn-config"), {}));
        // The drop rule has no "times" limit, so it is lifted here as soon as the call has failed.
        _server->clearFaults();
        QVERIFY(dropped);
        QVERIFY(!dropped->timedOut());

        // Nothing is expected to listen on port 1 of the local machine, so the connection is
        // refused. Sign-in reports that as a TransportError too, not as an AuthError.
        BackendClient nowhere(QStringLiteral("http://127.0.0.1:1"), _server->anonKey());
        const auto refused =
            failureOf<TransportError>(nowhere.signInWithPassword(QStringLiteral("a@b.c"), QStringLiteral("x")));
        QVERIFY(refused);
        QVERIFY(!refused->timedOut());
    }
};

// A QCoreApplication supplies the event loop that the network calls, timers and tasks need,
// without a display.
QTEST_GUILESS_MAIN(TestBackendClient)
#include "tst_backend_client.moc"
