// The server model and the catalog: lenient rows, the client-side filter, and every source.
#include "backend/backend_client.h"
#include "l10n/app_localizations.h"
#include "models/vpn_server_model.h"
#include "services/server_catalog_service.h"
#include "await_task.h"
#include "test_env.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// Lets the data rows be written with single quotes, which are swapped for double quotes before
// parsing. A value therefore cannot contain an apostrophe, and text that is not a JSON array gives
// an empty list.
QVariantList rows(QString text)
{
    text.replace(QLatin1Char('\''), QLatin1Char('"'));
    return QJsonDocument::fromJson(text.toUtf8()).array().toVariantList();
}

// Builds a flag from its two regional indicator code points. They run in alphabetical order from A
// at 0x1F1E6, so F is 0x1F1EB and R is 0x1F1F7.
QString flagOf(std::initializer_list<char32_t> points)
{
    return QString::fromUcs4(points.begin(), qsizetype(points.size()));
}

// Keeps order and duplicates, so comparing the result checks both.
QStringList idsOf(const ServerCatalog &catalog)
{
    QStringList ids;
    for (const VpnServerModel &server : catalog.servers)
        ids.append(server.id());
    return ids;
}

} // namespace

class TestServerCatalog : public QObject {
    Q_OBJECT

private:
    TestEnv _env;
    // Both pointers are filled in by `initTestCase` from `_env` and are not deleted here.
    DevServer *_server = nullptr;
    BackendClient *_client = nullptr;

    // Signs in only when there is no session, because one test signs the shared client out and the
    // others must not depend on running before it.
    ServerCatalog loadSignedIn()
    {
        if (!_client->currentSession())
            awaitTask(
                _client->signInWithPassword(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")));
        return awaitTask(ServerCatalogService::load());
    }

private Q_SLOTS:
    // A failure here makes QtTest skip every test, so the tests can use `_server` and `_client`
    // without checking them.
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        _server = &_env.startServer();
        QVERIFY(_server->isReady());
        _client = _env.openSharedClient();
    }

    // Runs before each test and each data row. Tests that edit server rows or plant faults leave
    // them in place and rely on this to undo them.
    void init() { _server->reset(); }

    void fromRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("countryKey");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("premium");

        // The code is accepted in lower case and "uk" shares its country key with "gb", but the
        // flag is spelled from the letters given: U and K here, G and B in the next row.
        QTest::newRow("uk lower case") << "{'id':'a','country':'UK','country_code':'uk'}"
                                       << "a"
                                       << "UK"
                                       << "countryUnitedKingdom" << flagOf({0x1F1FA, 0x1F1F0}) << false;
        QTest::newRow("gb") << "{'id':'b','country':'Britain','country_code':'gb','is_premium':true}"
                            << "b"
                            << "Britain"
                            << "countryUnitedKingdom" << flagOf({0x1F1EC, 0x1F1E7}) << true;
        // A digit rules out both the key and the flag. With no country in the row, the name comes
        // from `name`.
        QTest::newRow("digit in code") << "{'id':'c','name':'N','country_code':'h1'}"
                                       << "c"
                                       << "N"
                                       << ""
                                       << "" << false;
        QTest::newRow("three letters") << "{'id':'d','country_code':'HKG'}"
                                       << "d"
                                       << ""
                                       << ""
                                       << "" << false;
        // The flag needs only two letters, while the key needs a country the app has a text for.
        // FR therefore has a flag and an empty key.
        QTest::newRow("unknown pair still flags") << "{'id':'e','country_code':'FR'}"
                                                  << "e"
                                                  << ""
                                                  << "" << flagOf({0x1F1EB, 0x1F1F7}) << false;
        QTest::newRow("country null takes name") << "{'id':'f','country':null,'name':'Edge 1'}"
                                                 << "f"
                                                 << "Edge 1"
                                                 << ""
                                                 << "" << false;
        // A numeric id is turned into text, so 12 becomes "12".
        QTest::newRow("numeric id") << "{'id':12,'country':'Japan','country_code':'JP'}"
                                    << "12"
                                    << "Japan"
                                    << "countryJapan" << flagOf({0x1F1EF, 0x1F1F5}) << false;
        // Only a JSON `true` makes a server premium; the text 'true' here and the number 1 in the
        // next row do not.
        QTest::newRow("premium as text") << "{'id':'g','is_premium':'true'}"
                                         << "g"
                                         << ""
                                         << ""
                                         << "" << false;
        QTest::newRow("premium as 1") << "{'id':'h','is_premium':1}"
                                      << "h"
                                      << ""
                                      << ""
                                      << "" << false;
        // An empty row still gives a model, with every text empty, instead of failing.
        QTest::newRow("nothing") << "{}"
                                 << ""
                                 << ""
                                 << ""
                                 << "" << false;
    }

    void fromRow()
    {
        QFETCH(QString, row);
        // The row is wrapped in brackets because `rows` parses a list. `first()` needs a non-empty
        // list, so a data row must be valid JSON once its quotes are swapped.
        const VpnServerModel server =
            VpnServerModel::fromRow(rows(QLatin1Char('[') + row + QLatin1Char(']')).first().toMap());
        QTEST(server.id(), "id");
        QTEST(server.name(), "name");
        QTEST(server.countryKey(), "countryKey");
        QTEST(server.flag(), "flag");
        QTEST(server.isPremium(), "premium");
    }

    void localizedCountry()
    {
        // The country text says only "HK"; the localized name comes from the code, which `fromRow`
        // accepts in lower case even though `countryKeyForCode` does not.
        const VpnServerModel hk = VpnServerModel::fromRow({{QStringLiteral("id"), QStringLiteral("hk-1")},
                                                           {QStringLiteral("country"), QStringLiteral("HK")},
                                                           {QStringLiteral("country_code"), QStringLiteral("hk")}});
        QCOMPARE(hk.localizedCountry(AppLocalizations(QStringLiteral("zh"))), QStringLiteral("中国香港"));
        QCOMPARE(hk.localizedCountry(AppLocalizations(QStringLiteral("en"))), QStringLiteral("Hong Kong"));
        // The code "x1" matches no country, so there is nothing to translate and the server's own
        // name is shown.
        const VpnServerModel odd = VpnServerModel::fromRow({{QStringLiteral("id"), QStringLiteral("x")},
                                                            {QStringLiteral("name"), QStringLiteral("Edge")},
                                                            {QStringLiteral("country_code"), QStringLiteral("x1")}});
        QCOMPARE(odd.localizedCountry(AppLocalizations(QStringLiteral("zh"))), QStringLiteral("Edge"));
        QCOMPARE(VpnServerModel::countryKeyForCode(QStringLiteral("us")), QString()); // exact, upper-case codes only
    }

    // What tells two servers of one country apart in the sheet: the row's own name where it
    // says more than the country in either language, and whether it is full.
    void placeAndFull_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("full");
        QTest::newRow("a city") << "{'id':'a','name':'Tokyo','country':'Japan','country_code':'JP','status':'full'}"
                                << "Tokyo" << true;
        QTest::newRow("numbered") << "{'id':'b','name':'Hong Kong 2','country':'Hong Kong','country_code':'HK'}"
                                  << "Hong Kong 2" << false;
        // The comparison ignores case and uses the translated country name: 'hong kong' equals
        // "Hong Kong" although the row's country column says 'HK'.
        QTest::newRow("same as the country") << "{'id':'c','name':'hong kong','country':'HK','country_code':'HK'}"
                                             << "" << false;
        // The Chinese country name counts as a repeat too, whatever language is in use. 'Full '
        // still reads as full, so case and the trailing space are ignored for this state.
        QTest::newRow("same as the localized country")
            << "{'id':'d','name':'中国香港','country':'HK','country_code':'HK','status':'Full '}"
            << "" << true;
        // Without a country the name is already what the server is shown as, so repeating it as a
        // place would add nothing.
        QTest::newRow("name is the display name") << "{'id':'e','name':'Edge','status':'online'}"
                                                  << "" << false;
    }
    void placeAndFull()
    {
        QFETCH(QString, row);
        const VpnServerModel server =
            VpnServerModel::fromRow(rows(QLatin1Char('[') + row + QLatin1Char(']')).first().toMap());
        QTEST(server.distinctPlace(), "place");
        QTEST(server.isFull(), "full");
    }

    void selectUsable_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<ServerCatalogSource>("source");

        const QString ok = QStringLiteral("'protocol':'openvpn'");
        // An empty answer is `empty`, while an answer whose rows are all filtered out is
        // `noneSupported`; the rows below keep the two apart.
        QTest::newRow("no rows") << "[]" << QStringList() << ServerCatalogSource::empty;
        QTest::newRow("all offline") << "[{'id':'a'," + ok + ",'status':'offline'},{'id':'b'," + ok
                + ",'status':'DOWN'}]"
                                     << QStringList() << ServerCatalogSource::noneSupported;
        // Down states match in any letter case but not with extra spaces: 'MAINTENANCE' drops a,
        // while 'maintenance ' keeps b. A row without a status (c) and a full server (e) are kept
        // as well.
        QTest::newRow("down states") << "[{'id':'a'," + ok + ",'status':'MAINTENANCE'},{'id':'b'," + ok
                + ",'status':'maintenance '},"
                  "{'id':'c',"
                + ok + "},{'id':'d'," + ok + ",'status':'disabled'},{'id':'e'," + ok + ",'status':'full'}]"
                                     << QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("e")}
                                     << ServerCatalogSource::backend;
        // The protocol must be openvpn in any letter case; an empty or absent protocol is not
        // taken to mean it.
        QTest::newRow("protocols")
            << "[{'id':'a','protocol':'OpenVPN'},{'id':'b','protocol':'wireguard'},{'id':'c','protocol':''},{'id':'d'}]"
            << QStringList{QStringLiteral("a")} << ServerCatalogSource::backend;
        // A server without an id is dropped even when its protocol fits, and as the only row it
        // leaves nothing usable.
        QTest::newRow("only row without id")
            << "[{'protocol':'openvpn','name':'x'}]" << QStringList() << ServerCatalogSource::noneSupported;
        // The filter neither sorts nor removes repeats: z, a, z comes out as it went in.
        QTest::newRow("order and duplicates kept")
            << "[{'id':'z'," + ok + "},{'id':'a'," + ok + "},{'id':'z'," + ok + "}]"
            << QStringList{QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("z")}
            << ServerCatalogSource::backend;
    }

    void selectUsable()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, ids);
        QFETCH(ServerCatalogSource, source);
        const ServerCatalog catalog = ServerCatalogService::selectUsable(rows(answer));
        QCOMPARE(idsOf(catalog), ids);
        QCOMPARE(int(catalog.source), int(source));
        // Filtering alone sets no message, even when nothing is left.
        QVERIFY(!catalog.message);
    }

    void noBackendWithoutClientOrSignIn()
    {
        BackendClient::setInstanceForTesting(nullptr);
        const ServerCatalog without = awaitTask(ServerCatalogService::load());
        // Put back before the first check, because a failing QCOMPARE returns at once and would
        // leave the later tests without a client.
        BackendClient::setInstanceForTesting(_client);
        QCOMPARE(int(without.source), int(ServerCatalogSource::noBackend));

        awaitTask(_client->signOut());
        // Cleared after the sign-out, so that its own traffic is not counted. The load that
        // follows must answer from the missing session alone, without sending any request.
        _server->clearCalls();
        const ServerCatalog signedOut = awaitTask(ServerCatalogService::load());
        QCOMPARE(int(signedOut.source), int(ServerCatalogSource::noBackend));
        QVERIFY(signedOut.servers.isEmpty());
        QVERIFY(_server->calls().isEmpty());
    }

    void loadsTheUsableServersInTheBackendsOrder()
    {
        const ServerCatalog catalog = loadSignedIn();
        QCOMPARE(int(catalog.source), int(ServerCatalogSource::backend));
        QStringList ids = idsOf(catalog);
        // These ids belong to servers the filter has to remove; the size check below then catches
        // a usable server being lost.
        for (const char *dropped : {"au-syd-1", "nl-ams-1", "ca-tor-1"})
            QVERIFY2(!ids.contains(QLatin1String(dropped)), dropped);
        QCOMPARE(ids.size(), 9);
        // The query asks for country order and `name()` gives the country where there is one, so
        // names that never decrease show that the answer's order was kept.
        for (qsizetype i = 1; i < catalog.servers.size(); ++i)
            QVERIFY(catalog.servers.at(i - 1).name() <= catalog.servers.at(i).name());
        // The load's request must be the last one the server saw. Values are read fully decoded
        // because the commas may have been percent-encoded on the way.
        const QUrlQuery sent(_server->calls().last().toObject().value(QLatin1String("query")).toString());
        QCOMPARE(sent.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded),
                 QStringLiteral("id,name,country,country_code,protocol,status,is_premium"));
        QCOMPARE(sent.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded),
                 QStringLiteral("country.asc.nullslast"));
    }

    void noneSupportedWhenEveryServerIsDown()
    {
        // Switches the servers in each of these states to offline. Rows still come back, so the
        // result has to be `noneSupported` and not `empty`.
        for (const char *status : {"active", "online", "full"})
            _server->set(QStringLiteral("servers"), {{QStringLiteral("status"), QLatin1String(status)}},
                         {{QStringLiteral("status"), QStringLiteral("offline")}});
        const ServerCatalog catalog = loadSignedIn();
        QCOMPARE(int(catalog.source), int(ServerCatalogSource::noneSupported));
    }

    // A status of -1 stands for a dropped connection instead of an HTTP answer. A message starting
    // with "@" names a localized text, which the test looks up before comparing.
    void answersThatAreNotAList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<ServerCatalogSource>("source");
        QTest::addColumn<QString>("message");
        QTest::newRow("no rows") << 200 << "[]" << ServerCatalogSource::empty << "";
        // What the backend said goes to the log; the user reads ours.
        QTest::newRow("database error") << 500 << "{\"code\":\"XX000\",\"message\":\"database is down\"}"
                                        << ServerCatalogSource::failed << "@serviceUnavailable";
        // A 200 status is not enough: an object, a list of non-objects and text that is not JSON
        // all count as failures and show the same message as a server error.
        QTest::newRow("an object") << 200 << "{}" << ServerCatalogSource::failed << "@serviceUnavailable";
        QTest::newRow("a list of numbers") << 200 << "[1,2]" << ServerCatalogSource::failed << "@serviceUnavailable";
        QTest::newRow("not JSON") << 200 << "<html>" << ServerCatalogSource::failed << "@serviceUnavailable";
        // No answer at all gets a different text from a bad answer.
        QTest::newRow("connection dropped") << -1 << "" << ServerCatalogSource::failed << "@serviceUnreachable";
    }

    void answersThatAreNotAList()
    {
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(ServerCatalogSource, source);
        QFETCH(QString, message);
        // Needed in every row: without a session the load would answer `noBackend` and never reach
        // the planted fault.
        awaitTask(_client->signInWithPassword(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")));
        if (status < 0)
            _server->fault(
                {{QStringLiteral("path"), QStringLiteral("/rest/v1/servers")}, {QStringLiteral("drop"), true}});
        else
            _server->fault({{QStringLiteral("path"), QStringLiteral("/rest/v1/servers")},
                            {QStringLiteral("status"), status},
                            {QStringLiteral("body"), answer}});
        const ServerCatalog catalog = awaitTask(ServerCatalogService::load());
        QCOMPARE(int(catalog.source), int(source));
        if (message.startsWith(QLatin1Char('@')))
            message = AppLocalizations::of().text(message.mid(1));
        // An unset message compares as empty, which is what the "no rows" case expects.
        QCOMPARE(catalog.message.value_or(QString()), message);
    }

    void aSlowAnswerIsATimeOut()
    {
        awaitTask(_client->signInWithPassword(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")));
        // The delay has to stay longer than the service's own time-out; otherwise the answer would
        // arrive and the load would not fail.
        _server->fault({{QStringLiteral("path"), QStringLiteral("/rest/v1/servers")},
                        {QStringLiteral("delay_ms"), 13000},
                        {QStringLiteral("times"), 1}});
        const ServerCatalog catalog = awaitTask(ServerCatalogService::load());
        QCOMPARE(int(catalog.source), int(ServerCatalogSource::failed));
        // A time-out has a text of its own, apart from the two used for bad and missing answers.
        // The literal relies on the tests running in English.
        QCOMPARE(catalog.message.value_or(QString()), QStringLiteral("The server list took too long to answer."));
    }
};

QTEST_GUILESS_MAIN(TestServerCatalog)
#include "tst_server_catalog.moc"
