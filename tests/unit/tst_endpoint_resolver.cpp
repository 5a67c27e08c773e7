/*
 * Checks how an API address is chosen: the resolver reads /endpoints.json from the download site,
 * probes the published addresses in order and takes the first healthy one, using the built-in list
 * when the document gives nothing usable. The resolving tests set up local RouteServer objects,
 * point the resolver at them with setDownloadSiteForTesting() and then call resolve(), which waits
 * for the asynchronous search to end. The recorded hits show which candidates were asked at all,
 * so the tests cover the order of probing as well as the result.
 */
#include "route_server.h"
#include "services/endpoint_resolver.h"
#include "await_task.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The site and built-in list are static state of the resolver, so every test that resolves sets
// both again before it calls resolve().
class TestEndpointResolver : public QObject {
    Q_OBJECT

    static EndpointChoice resolve() { return awaitTask(EndpointResolver::resolve()); }

    // {"endpoints":[{"url": u}, ...]} with each u as given.
    static QByteArray published(const QStringList &urls)
    {
        QJsonArray list;
        for (const QString &u : urls)
            list.append(QJsonObject{{"url", u}});
        // The extra key "x" shows that unknown members of the document do no harm.
        return QJsonDocument(QJsonObject{{"endpoints", list}, {"x", 1}}).toJson();
    }

private Q_SLOTS:
    void healthPaths_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::newRow("relay") << "https://site.example/api"
                               << "/__health";
        QTest::newRow("direct") << "https://cp.example"
                                << "/healthz";
        // Only a trailing /api counts; here /v2 follows it, so the ordinary path applies.
        QTest::newRow("api elsewhere") << "https://cp.example/api/v2"
                                       << "/healthz";
    }
    void healthPaths()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QCOMPARE(EndpointResolver::healthPathFor(base), path);
    }

    void firstPublishedHealthyWinsAlone()
    {
        RouteServer site, a, b;
        site.route("/endpoints.json", {200, published({"  " + a.url() + "/api/  ", b.url()})});
        // White space before the JSON must not make the answer count as unhealthy.
        a.route("/api/__health", {200, "  \n {\"ok\":true}"});
        // b is published second and is also the built-in entry, so its empty hit list proves that
        // neither list was followed further after a answered.
        EndpointResolver::setDownloadSiteForTesting(site.url(), {b.url()});
        const EndpointChoice c = resolve();
        QCOMPARE(c.url, a.url() + "/api");
        QCOMPARE(c.source, EndpointSource::probed);
        QVERIFY(c.toString().endsWith(" (probed)"));
        QCOMPARE(a.hits(), QStringList{"/api/__health"});
        QVERIFY(b.hits().isEmpty());
    }

    void notJsonIsSkippedAndPublishedOrderKept()
    {
        RouteServer site, a, b, builtIn;
        site.route("/endpoints.json", {200, published({a.url(), b.url()})});
        // A 200 status alone is not enough, the body has to be JSON. The empty object from b is
        // enough, so no particular member is required.
        a.route("/healthz", {200, "OK"});
        b.route("/healthz", {200, "{}"});
        EndpointResolver::setDownloadSiteForTesting(site.url(), {builtIn.url()});
        QTest::ignoreMessage(
            QtDebugMsg,
            qPrintable(
                QStringLiteral(
                    "EndpointResolver: %1 answered 200 with something that is not JSON — treating it as unhealthy")
                    .arg(a.url())));
        const EndpointChoice c = resolve();
        QCOMPARE(c.url, b.url());
        QCOMPARE(c.source, EndpointSource::probed);
        // A healthy published address was found, so the built-in list was not needed.
        QVERIFY(builtIn.hits().isEmpty());
    }

    // Documents that cannot give a usable list fall back to the built-in one.
    void unusableDocuments_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("array") << 200 << QByteArray("[{\"url\":\"http://127.0.0.1:1\"}]");
        QTest::newRow("endpoints object") << 200 << QByteArray("{\"endpoints\":{\"url\":\"http://127.0.0.1:1\"}}");
        // Four entries that give no address: a number, a missing "url", a bare string instead of
        // an object, and blank text.
        QTest::newRow("no text urls")
            << 200
            << QByteArray("{\"endpoints\":[{\"url\":5},{\"link\":\"x\"},\"http://127.0.0.1:1\",{\"url\":\"   \"}]}");
        QTest::newRow("malformed") << 200 << QByteArray("{\"endpoints\": [");
        // Once blanks and slashes are stripped nothing is left of either entry.
        QTest::newRow("only slashes") << 200 << QByteArray("{\"endpoints\":[{\"url\":\"/\"},{\"url\":\" / \"}]}");
        // The body is a well-formed list here, so the status alone rules it out.
        QTest::newRow("status 500") << 500 << published({"http://127.0.0.1:1"});
    }
    void unusableDocuments()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        RouteServer site, builtIn;
        site.route("/endpoints.json", {status, body});
        builtIn.route("/healthz", {200, "{}"});
        EndpointResolver::setDownloadSiteForTesting(site.url(), {builtIn.url()});
        const EndpointChoice c = resolve();
        QCOMPARE(c.url, builtIn.url());
        QCOMPARE(c.source, EndpointSource::probed);
    }

    void everythingDownGivesFirstBuiltIn()
    {
        RouteServer dead; // answers 404 everywhere
        // Nothing can be fetched from the site, so only the two built-in addresses remain, and
        // neither is healthy.
        EndpointResolver::setDownloadSiteForTesting(QStringLiteral("http://127.0.0.1:1"),
                                                    {dead.url() + "/api", QStringLiteral("http://127.0.0.1:1")});
        const EndpointChoice c = resolve();
        // resolve() still returns an address when every probe failed; the source is what tells the
        // caller that nothing answered.
        QCOMPARE(c.url, dead.url() + "/api");
        QCOMPARE(c.source, EndpointSource::noneAnswered);
        QCOMPARE(c.toString(), dead.url() + "/api (noneAnswered)");
    }

    // A probe that never answers is cut off by its 5 s limit and the next candidate is tried.
    void hangingProbeTimesOut()
    {
        RouteServer site, slow, good;
        site.route("/endpoints.json", {200, published({slow.url(), good.url()})});
        slow.route("/healthz", {200, {}, true});
        good.route("/healthz", {200, "{}"});
        // With no built-in entries the result can only come from the published list, after the
        // slow server was given up.
        EndpointResolver::setDownloadSiteForTesting(site.url(), {});
        const EndpointChoice c = resolve();
        QCOMPARE(c.url, good.url());
        // One hit: the probe that timed out was not repeated.
        QCOMPARE(slow.hits(), QStringList{"/healthz"});
    }
};

QTEST_GUILESS_MAIN(TestEndpointResolver)
#include "tst_endpoint_resolver.moc"
