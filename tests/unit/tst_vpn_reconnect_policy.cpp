/*
 * Checks the retry rules of VpnReconnectPolicy on their own, with no engine, timer or network
 * behind them. A test feeds the policy events (connect requested, drop, network restored, tunnel
 * up, user disconnect) and compares each returned ReconnectPlan with the expected decision, delay
 * and attempt number. The order of calls matters, because a policy carries its armed flag and
 * attempt count from one call to the next. Each test builds its own policy, so tests share no
 * state.
 */
#include "vpn/vpn_reconnect_policy.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// The milliseconds parameter takes both 0ms and 1s, as chrono converts losslessly to the finer
// unit: 1s arrives as 1000 ms.
ReconnectPlan plan(ReconnectDecision decision, std::chrono::milliseconds delay, int attempt)
{
    return ReconnectPlan{decision, delay, attempt};
}

} // namespace

// QCOMPARE uses this overload to print both plans when they differ. QTest frees the text with
// delete[], hence qstrdup.
char *toString(const ReconnectPlan &p)
{
    return qstrdup(qPrintable(p.toString()));
}

class TestVpnReconnectPolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void delays_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("ms");
        // The delay doubles from one second and is capped at 30 s: attempt 5 gives 16 s, while
        // attempt 6 would give 32 s and is cut to 30 s. Zero and negative attempts give no delay.
        for (const auto &[attempt, ms] : std::initializer_list<std::pair<int, qint64>>{{-3, 0},
                                                                                       {0, 0},
                                                                                       {1, 1000},
                                                                                       {2, 2000},
                                                                                       {3, 4000},
                                                                                       {4, 8000},
                                                                                       {5, 16000},
                                                                                       {6, 30000},
                                                                                       {40, 30000},
                                                                                       {65, 0}})
            QTest::addRow("attempt %d", attempt) << attempt << ms;
    }
    void delays()
    {
        QFETCH(int, attempt);
        QFETCH(qint64, ms);
        QCOMPARE(VpnReconnectPolicy::delayFor(attempt).count(), ms);
    }

    void fiveRetriesThenExhaustedThenGiveUpUntilConnect()
    {
        VpnReconnectPolicy policy;
        // A new policy is not armed, so a drop before any connect request is given up at once.
        QCOMPARE(policy.planAfterDrop(true, VPNStage::error), plan(ReconnectDecision::giveUp, 0ms, 0));
        policy.onConnectRequested();
        const QList<ReconnectPlan> expected = {
            plan(ReconnectDecision::retry, 1s, 1),  plan(ReconnectDecision::retry, 2s, 2),
            plan(ReconnectDecision::retry, 4s, 3),  plan(ReconnectDecision::retry, 8s, 4),
            plan(ReconnectDecision::retry, 16s, 5), plan(ReconnectDecision::exhausted, 0ms, 0),
            plan(ReconnectDecision::giveUp, 0ms, 0)};
        // The same call gives seven different answers: five retries, then exhausted, which disarms
        // the policy, then giveUp for later drops.
        for (const ReconnectPlan &want : expected)
            QCOMPARE(policy.planAfterDrop(true, VPNStage::disconnected), want);
        QVERIFY(!policy.armed());
        QCOMPARE(policy.planAfterNetworkRestored(), plan(ReconnectDecision::giveUp, 0ms, 0));
        policy.onConnectRequested();
        QCOMPARE(policy.planAfterDrop(true, VPNStage::error), plan(ReconnectDecision::retry, 1s, 1));
    }

    // Outages of 1, 5 and 2 attempts with the tunnel up in between: each counts from 1 and has
    // all five; the one that uses them up stops only itself.
    void eachOutageGetsTheWholeBudget()
    {
        VpnReconnectPolicy policy;
        policy.onConnectRequested();
        for (const int attempts : {1, 5, 2}) {
            for (int n = 1; n <= attempts; ++n)
                QCOMPARE(policy.planAfterDrop(true, VPNStage::disconnected),
                         plan(ReconnectDecision::retry, VpnReconnectPolicy::delayFor(n), n));
            // Tunnel up sets the count back but leaves the policy armed. After the round of five
            // this comes before a sixth drop, so that round never reaches exhausted.
            policy.onTunnelUp();
            QVERIFY(policy.armed());
        }
        QCOMPARE(policy.planAfterDrop(false, VPNStage::error), plan(ReconnectDecision::waitForNetwork, 0ms, 1));
        QCOMPARE(policy.planAfterNetworkRestored(), plan(ReconnectDecision::retry, 0ms, 1));
        // Attempt 1 was spent by the network's return, so this loop spends 2 to 5 and the next
        // drop finds the budget empty.
        for (int n = 2; n <= VpnReconnectPolicy::maxAttempts; ++n)
            (void)policy.planAfterDrop(true, VPNStage::error);
        QCOMPARE(policy.planAfterDrop(true, VPNStage::error), plan(ReconnectDecision::exhausted, 0ms, 0));
        policy.onTunnelUp(); // a tunnel that comes up by itself does not arm a given-up policy
        QCOMPARE(policy.planAfterDrop(true, VPNStage::error), plan(ReconnectDecision::giveUp, 0ms, 0));
    }

    void networkDownWaitsWithoutSpendingAnAttempt()
    {
        VpnReconnectPolicy policy;
        policy.onConnectRequested();
        QCOMPARE(policy.planAfterDrop(false, VPNStage::error), plan(ReconnectDecision::waitForNetwork, 0ms, 1));
        // The waiting plan names the coming attempt, 1, but the count stays at 0 until the retry
        // is handed out.
        QCOMPARE(policy.attempt(), 0);
        QCOMPARE(policy.planAfterNetworkRestored(), plan(ReconnectDecision::retry, 0ms, 1));
    }

    void networkRestoredAfterTwoAttemptsIsTheThird()
    {
        VpnReconnectPolicy policy;
        policy.onConnectRequested();
        (void)policy.planAfterDrop(true, VPNStage::error);
        (void)policy.planAfterDrop(true, VPNStage::error);
        // The two drops spent attempts 1 and 2. The third starts without its usual 4 s delay, yet
        // still counts, so two more calls use up the budget.
        QCOMPARE(policy.planAfterNetworkRestored(), plan(ReconnectDecision::retry, 0ms, 3));
        (void)policy.planAfterNetworkRestored();
        (void)policy.planAfterNetworkRestored();
        QCOMPARE(policy.planAfterNetworkRestored(), plan(ReconnectDecision::exhausted, 0ms, 0));
        QVERIFY(!policy.armed());
    }

    void nonDropStageDisarms_data()
    {
        QTest::addColumn<int>("stage");
        QTest::newRow("connected") << int(VPNStage::connected);
        QTest::newRow("prepare") << int(VPNStage::prepare);
    }
    void nonDropStageDisarms()
    {
        QFETCH(int, stage);
        VpnReconnectPolicy policy;
        policy.onConnectRequested();
        // The full budget is unused here; the stage alone makes the policy give up and disarm.
        QCOMPARE(policy.planAfterDrop(true, VPNStage(stage)), plan(ReconnectDecision::giveUp, 0ms, 0));
        QVERIFY(!policy.armed());
    }

    void userDisconnectDisarmsAndResets()
    {
        VpnReconnectPolicy policy;
        policy.onConnectRequested();
        (void)policy.planAfterDrop(true, VPNStage::error);
        policy.onUserDisconnect();
        QCOMPARE(policy.attempt(), 0);
        QCOMPARE(policy.planAfterDrop(true, VPNStage::error), plan(ReconnectDecision::giveUp, 0ms, 0));
    }

    void planText()
    {
        QCOMPARE(plan(ReconnectDecision::retry, 1s, 1).toString(),
                 QStringLiteral("ReconnectPlan(retry, delay=1s, attempt=1)"));
        // Text shows the delay in seconds, so 0ms reads as 0s.
        QCOMPARE(plan(ReconnectDecision::waitForNetwork, 0ms, 2).toString(),
                 QStringLiteral("ReconnectPlan(waitForNetwork, delay=0s, attempt=2)"));
    }
};

// The test needs no display, only a QCoreApplication. The moc include must follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestVpnReconnectPolicy)
#include "tst_vpn_reconnect_policy.moc"
