/*
 * Talks to one running development service in two ways, through the DevServer fixture and over
 * plain HTTP, and checks that both show the same state. The service is started once for the whole
 * class, and a reset before each test brings its rows, outbox, faults and call log back to the
 * start. HTTP requests go through post(), which blocks in a local event loop and returns status,
 * raw bytes and parsed JSON together; signIn() only fills in the route and body. The last test
 * starts a second service of its own, which has to fail.
 */
#include "devserver_fixture.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtTest>

// The fixture against the real development service: start-up, a sign-in over HTTP, the
// outbox, faults and row changes.
class TestDevServerFixture : public QObject {
    Q_OBJECT

    struct Answer {
        // Stays 0 when no HTTP answer arrived, because the missing attribute converts to 0.
        int status = 0;
        // A null document when the body is not valid JSON.
        QJsonDocument json;
        // Kept beside the parsed form so that a broken body can still be compared byte for byte.
        QByteArray raw;
    };

    Answer post(const QString &url, const QJsonObject &body)
    {
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("apikey", _server->anonKey().toUtf8());
        request.setRawHeader("Authorization", "Bearer " + _server->anonKey().toUtf8());
        // A stalled request is aborted after 10 seconds and then still emits finished, so the loop
        // below cannot wait forever.
        request.setTransferTimeout(10000);
        QNetworkReply *reply = _network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // readAll() drains the reply, so the JSON is parsed from this copy and not from a second
        // read.
        answer.raw = reply->readAll();
        answer.json = QJsonDocument::fromJson(answer.raw);
        // Without this the reply would stay a child of the network manager until the test object
        // goes.
        reply->deleteLater();
        return answer;
    }

    Answer signIn(const QString &email, const QString &password)
    {
        return post(_server->apiUrl() + QStringLiteral("/auth/v1/token?grant_type=password"),
                    QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    }

    std::unique_ptr<DevServer> _server;
    QNetworkAccessManager _network;

private Q_SLOTS:
    void initTestCase()
    {
        // Started here, so that a service that is not ready fails initTestCase() and Qt Test skips
        // the tests that need it.
        _server = std::make_unique<DevServer>();
        QVERIFY(_server->isReady());
        QVERIFY(_server->siteUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
        QCOMPARE(_server->anonKey().size(), 208);
    }

    void init() { _server->reset(); }

    void signsInTheDemoUser()
    {
        const Answer answer = signIn(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1"));
        QCOMPARE(answer.status, 200);
        QVERIFY(!answer.json[QStringLiteral("access_token")].toString().isEmpty());
        QCOMPARE(answer.json[QStringLiteral("user")][QStringLiteral("email")].toString(),
                 QStringLiteral("demo@tarvolix.test"));
    }

    void recoveryMailLandsInTheOutbox()
    {
        // An empty outbox first, so the single mail counted below must come from this request.
        QVERIFY(_server->outbox().isEmpty());
        // Uses the direct address, while signIn() goes through apiUrl(), so both are exercised.
        const Answer answer = post(_server->directUrl() + QStringLiteral("/auth/v1/recover"),
                                   QJsonObject{{QStringLiteral("email"), QStringLiteral("demo@tarvolix.test")}});
        QCOMPARE(answer.status, 200);
        const QJsonArray mails = _server->outbox();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0][QStringLiteral("kind")].toString(), QStringLiteral("recovery"));
        QCOMPARE(mails[0][QStringLiteral("to")].toString(), QStringLiteral("demo@tarvolix.test"));
    }

    void faultReplacesTheAnswerOnce()
    {
        // The body is deliberately not JSON and the fault lasts for one request: the first sign-in
        // gets 503, the second gets the real 200.
        _server->fault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/auth/v1/token")},
                                   {QStringLiteral("status"), 503},
                                   {QStringLiteral("body"), QStringLiteral("{broken")},
                                   {QStringLiteral("times"), 1}});
        const Answer failed = signIn(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1"));
        QCOMPARE(failed.status, 503);
        QCOMPARE(failed.raw, QByteArray("{broken"));
        QCOMPARE(signIn(QStringLiteral("demo@tarvolix.test"), QStringLiteral("demo-password-1")).status, 200);
        const QJsonArray calls = _server->calls();
        // The faulted request is logged as well, so two sign-ins give two calls.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0][QStringLiteral("route")].toString(), QStringLiteral("/auth/v1/token"));
    }

    void setChangesSeedRows()
    {
        // The first object picks the rows, the second gives the values to change in them.
        _server->set(QStringLiteral("users"),
                     QJsonObject{{QStringLiteral("email"), QStringLiteral("unconfirmed@tarvolix.test")}},
                     QJsonObject{{QStringLiteral("email_confirmed_at"), QStringLiteral("now")}});
        QCOMPARE(signIn(QStringLiteral("unconfirmed@tarvolix.test"), QStringLiteral("unconfirmed-password-1")).status,
                 200);
        _server->reset();
        // The same credentials are refused again, which shows that reset() undid the row change.
        QCOMPARE(signIn(QStringLiteral("unconfirmed@tarvolix.test"), QStringLiteral("unconfirmed-password-1")).status,
                 400);
    }

    void reportsAServiceThatCannotStart()
    {
        // Has to be registered before the constructor runs, because the warning is emitted during
        // start-up.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not start .*not valid JSON")));
        // /dev/null reads as an empty seed, which is not valid JSON.
        DevServer broken({QStringLiteral("--seed"), QStringLiteral("/dev/null")});
        QVERIFY(!broken.isReady());
    }
};

QTEST_GUILESS_MAIN(TestDevServerFixture)
#include "tst_devserver_fixture.moc"
