/*
 * Checks that a flow awaiting through `alive(this, ...)` gets its result only while the screen
 * that started it still exists. The test starts `FlowScreen::load`, which parks on a `Gate`
 * signal, may delete the screen, then emits the signal and waits for the flow to finish. What
 * happened is read from a `Record` shared with the flow, since the screen may be gone by then.
 */
#include "await_task.h"

#include "screens/screen_guard.h"

#include <QCoroSignal>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

// What a wait is parked on until the test opens it.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened(int value);
};

QCoro::Task<int> valueAfter(Gate *gate, bool fails)
{
    const int value = co_await qCoro(gate, &Gate::opened);
    if (fails)
        throw std::runtime_error("the service said no");
    co_return value;
}

QCoro::Task<void> nothingAfter(Gate *gate, bool fails)
{
    co_await qCoro(gate, &Gate::opened);
    if (fails)
        throw std::runtime_error("the service said no");
}

// Stays at "waiting" until `load` reaches one of its ends, so an unfinished flow can be told from
// a finished one.
struct Record {
    QString outcome = QStringLiteral("waiting");
};

class FlowScreen : public ScreenState {
    Q_OBJECT
public:
    int shownValue = 0;

    // The way a screen's flow waits; `record` outlives the screen.
    QCoro::Task<void> load(Gate *gate, bool fails, bool withValue, std::shared_ptr<Record> record)
    {
        try {
            if (withValue) {
                const Alive<int> value = co_await alive(this, valueAfter(gate, fails));
                if (!value) {
                    // The screen is deleted here, so only `record`, held by the coroutine itself,
                    // may be touched before leaving.
                    record->outcome = QStringLiteral("gone");
                    co_return;
                }
                shownValue = *value;
            } else {
                const Alive<void> done = co_await alive(this, nothingAfter(gate, fails));
                if (!done) {
                    record->outcome = QStringLiteral("gone");
                    co_return;
                }
                // Differs from both the initial 0 and the emitted 7, so the test can see which
                // branch ran.
                shownValue = -1;
            }
            record->outcome = QStringLiteral("value");
        } catch (const std::exception &e) {
            // Only reached while shown: the screen may say so.
            say(QString::fromUtf8(e.what()), MessageStyle::error);
            record->outcome = QStringLiteral("thrown");
        }
    }
};

} // namespace

class TestScreenGuard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Covers all eight combinations; a screen that went away gives "gone" whether or not the wait
    // failed.
    void answersOnlyWhileShown_data()
    {
        QTest::addColumn<bool>("withValue");
        QTest::addColumn<bool>("goesAway");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("value, shown") << true << false << false << "value";
        QTest::newRow("value, gone") << true << true << false << "gone";
        QTest::newRow("value, shown, fails") << true << false << true << "thrown";
        QTest::newRow("value, gone, fails") << true << true << true << "gone";
        QTest::newRow("void, shown") << false << false << false << "value";
        QTest::newRow("void, gone") << false << true << false << "gone";
        QTest::newRow("void, shown, fails") << false << false << true << "thrown";
        QTest::newRow("void, gone, fails") << false << true << true << "gone";
    }
    void answersOnlyWhileShown()
    {
        QFETCH(bool, withValue);
        QFETCH(bool, goesAway);
        QFETCH(bool, fails);
        QFETCH(QString, outcome);

        Gate gate;
        auto *screen = new FlowScreen;
        QSignalSpy said(screen, &ScreenState::message);
        auto record = std::make_shared<Record>();
        QCoro::Task<void> flow = screen->load(&gate, fails, withValue, record);
        // `load` runs up to its first suspension inside the call, so this shows it is parked on
        // the gate.
        QCOMPARE(record->outcome, QStringLiteral("waiting"));

        if (goesAway)
            delete screen;
        // Must be registered before the signal is emitted; QtTest also fails the test if the
        // expected message never comes.
        if (goesAway && fails)
            QTest::ignoreMessage(
                QtDebugMsg,
                QRegularExpression(QStringLiteral("^ScreenGuard: FlowScreen went away .* — the service said no$")));
        Q_EMIT gate.opened(7);
        awaitTask(std::move(flow));

        QCOMPARE(record->outcome, outcome);
        // The screen is already deleted in these rows, so nothing below may read it.
        if (goesAway)
            return;
        QCOMPARE(said.count(), fails ? 1 : 0);
        QCOMPARE(screen->shownValue, fails ? 0 : (withValue ? 7 : -1));
        delete screen;
    }
};

QTEST_GUILESS_MAIN(TestScreenGuard)
#include "tst_screen_guard.moc"
