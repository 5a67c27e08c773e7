// Bounded waits: whatever order the awaited signal, the time limit and the sender's end come in,
// a waiting coroutine is resumed once and nothing touches it (or the sender) afterwards. Run
// under the address sanitizer these catch a resumed or written-to frame that has moved on.
#include "backend/http_get.h"
#include "core/wait_within.h"
#include "await_task.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

class Emitter final : public QObject {
    Q_OBJECT
public:
    // Like QNetworkReply::abort(): emits, then goes on working on itself.
    void emitAndGoOn()
    {
        Q_EMIT fired();
        ++_afterwards;
    }
    int _afterwards = 0;

Q_SIGNALS:
    void fired();
};

namespace {

QCoro::Task<bool> waitFor(Emitter *emitter, std::chrono::milliseconds limit)
{
    co_return co_await waitWithin(emitter, &Emitter::fired, limit);
}

// Wakes on the signal and deletes its sender at once, as a caller done with a reply would.
QCoro::Task<bool> waitThenDelete(Emitter *emitter)
{
    const bool fired = co_await waitWithin(emitter, &Emitter::fired, 5s);
    delete emitter;
    co_return fired;
}

// The manager goes the moment the request ends, as a resolver's does when it returns.
QCoro::Task<HttpResponse> getWithShortLivedManager(QUrl url)
{
    const auto http = std::make_unique<QNetworkAccessManager>();
    co_return co_await httpGet(http.get(), url, 150ms);
}

} // namespace

class TestBackendWaits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalAndTimeLimitInOneTurn()
    {
        // Both timers expire while the loop is blocked, so the signal and the time limit come
        // in the same pass: the waiter is settled by the first and the second finds nothing.
        for (int round = 0; round < 20; ++round) {
            Emitter emitter;
            QTimer::singleShot(30ms, &emitter, &Emitter::emitAndGoOn);
            QTimer::singleShot(0, [] { QThread::msleep(80); });
            awaitTask(waitFor(&emitter, 30ms));
            QTimer::singleShot(20ms, &emitter, &Emitter::emitAndGoOn);
            QTest::qWait(40);
            QCOMPARE(emitter._afterwards, 2);
        }
    }

    void outcomes()
    {
        Emitter late;
        QTimer::singleShot(200ms, &late, &Emitter::emitAndGoOn);
        QVERIFY(!awaitTask(waitFor(&late, 20ms)));
        QTest::qWait(250); // the late signal arrives with nobody waiting

        auto *doomed = new Emitter;
        QTimer::singleShot(20ms, doomed, [doomed] { delete doomed; });
        QVERIFY(!awaitTask(waitFor(doomed, 5s)));

        auto *sender = new Emitter;
        QTimer::singleShot(20ms, sender, &Emitter::emitAndGoOn);
        // Deleted by the woken coroutine: only after emitAndGoOn has returned.
        QVERIFY(awaitTask(waitThenDelete(sender)));
    }

    void deadNetworkRequestsEndCleanly()
    {
        // Accepts connections and never answers: every request runs into its time limit.
        QTcpServer blackHole;
        blackHole.setMaxPendingConnections(1000);
        QVERIFY(blackHole.listen(QHostAddress::LocalHost));
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/healthz").arg(blackHole.serverPort()));
        for (int round = 0; round < 10; ++round) {
            const HttpResponse r = awaitTask(getWithShortLivedManager(url));
            QVERIFY(r.timedOut);
            QCOMPARE(r.status, 0);
        }
        QTest::qWait(50);
    }
};

QTEST_GUILESS_MAIN(TestBackendWaits)
#include "tst_backend_waits.moc"
