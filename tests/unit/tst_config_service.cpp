// Profile issuing: reading the answer, and every refusal a user can meet, against the devserver.
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "services/config_service.h"
#include "services/device_identity.h"
#include "await_task.h"
#include "test_env.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>

// Lets the kind travel inside a QVariant, which is how addColumn<Kind> and QFETCH(Kind, ...) carry
// it from refusals_data() to refusals(). The macro has to stand outside any namespace and ahead of
// its first use.
Q_DECLARE_METATYPE(ConfigFailureKind)
using Kind = ConfigFailureKind;

namespace {

// Test bodies are written with single quotes for readability.
QVariantMap body(QString text)
{
    // Each single quote is replaced, so a body cannot hold an apostrophe inside a value.
    // "{'config':'c'}" becomes {"config":"c"}. Text that then fails to parse gives an empty map
    // instead of an error, so a typing slip in a row shows up as an answer without any keys.
    text.replace(QLatin1Char('\''), QLatin1Char('"'));
    return QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap();
}

// Runs one issue to its end and hands back the refusal as a value, so a test can look at it after
// the catch block. An empty result means a profile was issued. An exception of another type is not
// caught here and ends the test.
std::optional<ConfigFailure> failureOfIssue(const QString &serverId)
{
    try {
        awaitTask(ConfigService::issue(serverId));
    } catch (const ConfigFailure &failure) {
        return failure;
    }
    return std::nullopt;
}

// Counts the requests the devserver recorded for one route. The tests expect exactly 0 or 1, so
// they lean on the reset in init() to keep an earlier row's requests out of the count.
int callsTo(DevServer &server, const QString &route)
{
    return int(server.callsTo(route).size());
}

} // namespace

class TestConfigService : public QObject {
    Q_OBJECT

private:
    // The environment is declared before the two pointers filled from it in initTestCase(). Both
    // pointers are then shared by all the tests of the class, so what one test does to the client
    // is still in force in the next.
    TestEnv _env;
    DevServer *_server = nullptr;
    BackendClient *_client = nullptr;

    void signIn(const QString &name)
    {
        // The client is shared by the tests and may still hold another account's session, so that
        // session is ended first. The account and its password are both built from the short name:
        // "demo" signs in the demo user.
        awaitTask(_client->signOut());
        awaitTask(
            _client->signInWithPassword(name + QStringLiteral("@tarvolix.test"), name + QStringLiteral("-password-1")));
        // On failure QVERIFY returns from this helper only, so the calling test goes on running.
        // The failure is recorded all the same.
        QVERIFY(_client->currentSession());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The "local expiry" row of parse_data() needs a known zone: 08:00 without an offset is
        // 00:00 UTC only at UTC+8. It is set first, before any date is read, so the machine's own
        // zone has no say.
        qputenv("TZ", "Asia/Shanghai");
        QVERIFY(_env.isolate());
        _server = &_env.startServer();
        QVERIFY(_server->isReady());
        _client = _env.openSharedClient(TestEnv::Route::relay);
    }

    // QTest runs this before every test function and before every data row. It resets the server
    // but leaves the client's session alone, so a test that depends on who is signed in has to
    // call signIn() or signOut() itself.
    void init() { _server->reset(); }

    void parse_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("serverId");
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("username");  // "-" for none
        QTest::addColumn<QString>("expiresAt"); // ISO, or "-" for none
        QTest::addColumn<bool>("certRequired");

        // The full nested form. This is the one row that turns cert_required off, by a real JSON
        // false. The doubled backslash leaves \n for the JSON reader, which makes it the line
        // break in the expected text.
        QTest::newRow("nested")
            << "{'openvpn':{'config':'client\\n','username':'u1','password':'p1','expires_at':'2030-01-01T00:00:00Z'},"
               "'server':{'id':'hk-1','name':'Hong Kong','protocol':'openvpn'},'cert_required':false}"
            << "client\n"
            << "hk-1"
            << "Hong Kong"
            << "openvpn"
            << "u1"
            << "2030-01-01T00:00:00Z" << false;
        // The smallest answer that is accepted, and so the list of defaults: empty id and name,
        // protocol "openvpn", no user name, no expiry, and a certificate required.
        QTest::newRow("only ovpn_config") << "{'ovpn_config':'client'}"
                                          << "client"
                                          << ""
                                          << ""
                                          << "openvpn"
                                          << "-"
                                          << "-" << true;
        // The configuration keeps its outer spaces, as trimming serves only to tell whether it is
        // blank. The number 7 as server id is accepted and becomes the text "7".
        QTest::newRow("flat keys")
            << "{'config':'  client  ','server_id':7,'server_name':'X','protocol':'udp','username':'top'}"
            << "  client  "
            << "7"
            << "X"
            << "udp"
            << "top"
            << "-" << true;
        QTest::newRow("nested username wins") << "{'config':'c','username':'top','openvpn':{'username':'inner'}}"
                                              << "c"
                                              << ""
                                              << ""
                                              << "openvpn"
                                              << "inner"
                                              << "-" << true;
        // A JSON null counts as absent, so the search moves on from the nested key to the flat
        // one. A value of the wrong type does not: see the "not text" row of the refusals below.
        QTest::newRow("null falls through")
            << "{'openvpn':{'config':null,'username':null},'config':'c','username':'top'}"
            << "c"
            << ""
            << ""
            << "openvpn"
            << "top"
            << "-" << true;
        QTest::newRow("blank user name is none") << "{'config':'c','username':'   '}"
                                                 << "c"
                                                 << ""
                                                 << ""
                                                 << "openvpn"
                                                 << "-"
                                                 << "-" << true;
        // Only text is read as a date. A number is dropped without an error, and the profile is
        // still accepted with no expiry.
        QTest::newRow("numeric expiry is none") << "{'config':'c','expires_at':1893456000}"
                                                << "c"
                                                << ""
                                                << ""
                                                << "openvpn"
                                                << "-"
                                                << "-" << true;
        // The offset is applied and the result kept in UTC: 08:00 at +08:00 is 00:00Z.
        QTest::newRow("expiry from openvpn") << "{'config':'c','openvpn':{'expires_at':'2030-01-01T08:00:00+08:00'}}"
                                             << "c"
                                             << ""
                                             << ""
                                             << "openvpn"
                                             << "-"
                                             << "2030-01-01T00:00:00Z" << true;
        QTest::newRow("unparsable expiry") << "{'config':'c','expires_at':'soon'}"
                                           << "c"
                                           << ""
                                           << ""
                                           << "openvpn"
                                           << "-"
                                           << "-" << true;
        // No offset: local time, as ISO 8601 reads it (this test runs at UTC+8).
        QTest::newRow("local expiry") << "{'config':'c','expires_at':'2030-01-01 08:00:00.5'}"
                                      << "c"
                                      << ""
                                      << ""
                                      << "openvpn"
                                      << "-"
                                      << "2030-01-01T00:00:00Z" << true;
        // The text 'false' is not the boolean false, so the default of true stands. A loose
        // conversion from text would let this row switch the requirement off.
        QTest::newRow("cert_required text false") << "{'config':'c','cert_required':'false'}"
                                                  << "c"
                                                  << ""
                                                  << ""
                                                  << "openvpn"
                                                  << "-"
                                                  << "-" << true;
    }

    void parse()
    {
        QFETCH(QString, answer);
        const IssuedConfig issued = ConfigService::_parse(body(answer));
        QTEST(issued.config, "config");
        QTEST(issued.serverId, "serverId");
        QTEST(issued.serverName, "serverName");
        QTEST(issued.protocol, "protocol");
        QTEST(issued.username.value_or(QStringLiteral("-")), "username");
        // Qt::ISODate leaves out fractions of a second, so 08:00:00.5 at UTC+8 prints as
        // 00:00:00Z. The closing Z appears only for a UTC time, so the comparison checks the time
        // zone as well as the instant.
        QTEST(issued.expiresAt ? issued.expiresAt->toString(Qt::ISODate) : QStringLiteral("-"), "expiresAt");
        QTEST(issued.certRequired, "certRequired");
    }

    void parseRefusesAnAnswerWithoutConfiguration_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("blank") << "{'config':'  \\n '}";
        QTest::newRow("missing") << "{'server':{'id':'x'}}";
        // The number in the nested place stops the search: the usable 'c' in the flat key is not
        // taken instead.
        QTest::newRow("not text") << "{'openvpn':{'config':5},'config':'c'}";
    }

    void parseRefusesAnAnswerWithoutConfiguration()
    {
        QFETCH(QString, answer);
        try {
            (void)ConfigService::_parse(body(answer));
            // Reached only when _parse() returns normally. QFAIL records the failure and leaves
            // the test.
            QFAIL("no failure");
        } catch (const ConfigFailure &failure) {
            QCOMPARE(failure.kind(), Kind::transient);
            QCOMPARE(failure.message(), QStringLiteral("The server returned a profile with no configuration."));
            // There is no status to report, because _parse() is given just the body and never sees
            // the HTTP response.
            QCOMPARE(failure.status(), std::nullopt);
        }
    }

    void withoutABackendNothingIsAsked()
    {
        int asked = 0;
        // The handler counts how often the device identity is asked for. It holds a reference to
        // the local counter, so it has to be removed again before this function returns.
        DeviceIdentityChannel::setHandler([&asked](QString) -> QCoro::Task<QVariant> {
            ++asked;
            co_return QVariant();
        });
        // The client is taken away for this single call. It and the handler are put back before
        // the first check, because a failing check returns at once and would leave the later tests
        // without a backend.
        BackendClient::setInstanceForTesting(nullptr);
        const auto failure = failureOfIssue(QStringLiteral("hk-1"));
        BackendClient::setInstanceForTesting(_client);
        DeviceIdentityChannel::setHandler({});
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::noBackend);
        QCOMPARE(failure->message(), QStringLiteral("The app is not connected to a backend."));
        // Zero shows the order inside issue(): the missing backend is noticed before the device is
        // asked who it is.
        QCOMPARE(asked, 0);
    }

    void withoutASession()
    {
        // An earlier test may have left a session on the shared client, so it is ended here
        // explicitly.
        awaitTask(_client->signOut());
        const auto failure = failureOfIssue(QStringLiteral("hk-1"));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::notAuthenticated);
        QCOMPARE(failure->message(), QStringLiteral("Please sign in again."));
        QCOMPARE(failure->status(), std::nullopt);
    }

    void issuesAProfileAndMarksTheDevice()
    {
        signIn(QStringLiteral("demo"));
        const IssuedConfig issued = awaitTask(ConfigService::issue(QStringLiteral("hk-1")));
        QVERIFY(issued.config.contains(QStringLiteral("client")));
        QCOMPARE(issued.serverId, QStringLiteral("hk-1"));
        QCOMPARE(issued.protocol, QStringLiteral("openvpn"));
        QVERIFY(issued.expiresAt);
        QVERIFY(issued.username && issued.password);
        QVERIFY(!issued.certRequired);
        // A single issue registers the device exactly once. Marking it as connected is a step of
        // its own, made by the caller once the tunnel is up, and it sends its own request.
        QCOMPARE(callsTo(*_server, QStringLiteral("/rest/v1/rpc/register_device")), 1);
        awaitTask(ConfigService::markConnected());
        QCOMPARE(callsTo(*_server, QStringLiteral("/rest/v1/rpc/mark_device_connected")), 1);
    }

    // The rows fall into two groups. Those with status -1 are refused before the profile function
    // is called, so they carry no HTTP status. The others are the function's own refusals and keep
    // the status it answered with.
    void refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("server");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status"); // -1: none
        QTest::addColumn<bool>("asked"); // "vpn-config" was called

        QTest::newRow("device limit") << "full"
                                      << "hk-1" << Kind::deviceLimitReached
                                      << "All device slots for this plan are in use." << -1 << false;
        QTest::newRow("no plan") << "noplan"
                                 << "hk-1" << Kind::noSubscription << "This account has no active plan yet." << -1
                                 << false;
        QTest::newRow("free time used up")
            << "expired"
            << "hk-1" << Kind::noEntitlement << "Your free time is used up." << 403 << true;
        QTest::newRow("premium location")
            << "free"
            << "de-fra-1" << Kind::premiumNodeRequired << "This location needs a plan. The free location still works."
            << 403 << true;
        QTest::newRow("disabled account")
            << "disabled"
            << "hk-1" << Kind::accountDisabled << "This account has been disabled." << 403 << true;
        QTest::newRow("server full") << "demo"
                                     << "jp-osa-1" << Kind::poolExhausted
                                     << "No capacity is available on this server right now." << 503 << true;
        // This row and the next share one kind, so only the message and the status (503 against
        // 404) tell a server in maintenance from an unknown one.
        QTest::newRow("server in maintenance")
            << "demo"
            << "nl-ams-1" << Kind::serverUnavailable << "This server is maintenance right now." << 503 << true;
        QTest::newRow("no such server") << "demo"
                                        << "no-such" << Kind::serverUnavailable << "There is no such server." << 404
                                        << true;
    }

    void refusals()
    {
        QFETCH(QString, user);
        QFETCH(QString, server);
        QFETCH(Kind, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(bool, asked);
        signIn(user);
        const auto failure = failureOfIssue(server);
        QVERIFY(failure);
        // The names are compared instead of the enum values, so that a mismatch prints readable
        // words.
        QCOMPARE(configFailureKindName(failure->kind()), configFailureKindName(kind));
        QCOMPARE(failure->message(), message);
        QCOMPARE(failure->status(), status < 0 ? std::nullopt : std::optional<int>(status));
        // Tells an early refusal from one made by the function: with "device limit" the count must
        // be 0, with "server full" it must be 1.
        QCOMPARE(callsTo(*_server, QStringLiteral("/functions/v1/vpn-config")), asked ? 1 : 0);
    }

    void aDeviceOfAnotherAccount()
    {
        signIn(QStringLiteral("demo"));
        // Registers this device to the first account. The conflict below depends on it, so a
        // failure here must end the test, which the uncaught exception does.
        awaitTask(ConfigService::issue(QStringLiteral("hk-1")));
        signIn(QStringLiteral("free"));
        const auto failure = failureOfIssue(QStringLiteral("hk-1"));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::deviceConflict);
        QCOMPARE(failure->message(), QStringLiteral("This device is registered to another account."));
    }

    void faults_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status"); // 0: drop the connection
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message"); // a prefix

        QTest::newRow("429 without body") << "/functions/v1/vpn-config" << 429 << ""
                                          << "Could not prepare the connection (429).";
        // An empty object is valid JSON, so it gets as far as the parser and its message. The next
        // row is not JSON at all and is reported by its status, although that status is 200.
        QTest::newRow("200 without profile") << "/functions/v1/vpn-config" << 200 << "{}"
                                             << "The server returned a profile with no configuration.";
        QTest::newRow("200 not JSON") << "/functions/v1/vpn-config" << 200 << "<html>"
                                      << "Could not prepare the connection (200).";
        // Only the beginning is fixed. What follows the colon is left out of the comparison, which
        // is why faults() uses startsWith().
        QTest::newRow("function unreachable") << "/functions/v1/vpn-config" << 0 << ""
                                              << "Could not reach the server: ";
        // The part after "@" is a key, not text. faults() replaces it with the text of the
        // language in use, so the row does not depend on the locale.
        QTest::newRow("registration fails") << "/rest/v1/rpc/register_device" << 500 << "{\"message\":\"db down\"}"
                                            << "Could not register this device: @serviceUnavailable";
        // A successful answer without a row counts as a failure, since there is then no registered
        // device to issue a profile for.
        QTest::newRow("registration empty") << "/rest/v1/rpc/register_device" << 200 << "[]"
                                            << "Device registration returned nothing.";
    }

    void faults()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        signIn(QStringLiteral("demo"));
        QJsonObject fault{{QStringLiteral("path"), path}};
        if (status == 0) {
            fault.insert(QStringLiteral("drop"), true);
        } else {
            fault.insert(QStringLiteral("status"), status);
            fault.insert(QStringLiteral("body"), answer);
        }
        // Set after the sign-in, so that only the issue meets it, and cleared before the first
        // check, since a failing check leaves the function early.
        _server->fault(fault);
        const auto failure = failureOfIssue(QStringLiteral("hk-1"));
        _server->clearFaults();
        QVERIFY(failure);
        QCOMPARE(failure->kind(), Kind::transient);
        message.replace(QStringLiteral("@serviceUnavailable"),
                        AppLocalizations::of().text(QStringLiteral("serviceUnavailable")));
        QVERIFY2(failure->message().startsWith(message), qPrintable(failure->message()));
    }
};

// Supplies a QCoreApplication without a GUI. Its event loop is what the awaited tasks and their
// network replies run on.
QTEST_GUILESS_MAIN(TestConfigService)
#include "tst_config_service.moc"
