/*
 * Checks the texts and groupings that the VPN types hand to the rest of the program: stage names
 * and categories, the unsupported-profile message and the reconnect decision texts. Stage
 * categories run as a data-driven test, one pass per row, while the other tests build their inputs
 * in place. No test opens a connection or shares state with another.
 */
#include "vpn/vpn_reconnect_policy.h"
#include "vpn/vpn_types.h"

#include <QTest>

namespace {

class OtherProfile final : public VpnProfile {
public:
    using VpnProfile::VpnProfile;
    // The reported name differs from the class name on purpose of the test: the expected message
    // can only come out right if it is built from this virtual call.
    [[nodiscard]] QString typeName() const override { return QStringLiteral("WireGuardProfile"); }
};

} // namespace

class TestVpnTypes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before stageGroups and then calls that slot once per row. Column names and
    // types must match the QFETCH lines there, and each row streams its values in column order.
    void stageGroups_data()
    {
        QTest::addColumn<VPNStage>("stage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inProgress");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("live");
        QTest::newRow("prepare") << VPNStage::prepare << "VPNStage.prepare" << false << false << true;
        QTest::newRow("authorizing") << VPNStage::authorizing << "VPNStage.authorizing" << true << false << true;
        QTest::newRow("connecting") << VPNStage::connecting << "VPNStage.connecting" << true << false << true;
        QTest::newRow("authenticating") << VPNStage::authenticating << "VPNStage.authenticating" << true << false
                                        << true;
        QTest::newRow("connected") << VPNStage::connected << "VPNStage.connected" << false << false << true;
        // The groups are not complements: disconnecting is in progress but no longer live, while
        // prepare is live without being in progress.
        QTest::newRow("disconnecting") << VPNStage::disconnecting << "VPNStage.disconnecting" << true << false << false;
        QTest::newRow("disconnected") << VPNStage::disconnected << "VPNStage.disconnected" << false << true << false;
        // Denied and unknown belong to no group, so a stage that is not live is not necessarily a
        // drop.
        QTest::newRow("denied") << VPNStage::denied << "VPNStage.denied" << false << false << false;
        QTest::newRow("error") << VPNStage::error << "VPNStage.error" << false << true << false;
        QTest::newRow("unknown") << VPNStage::unknown << "VPNStage.unknown" << false << false << false;
    }
    void stageGroups()
    {
        QFETCH(VPNStage, stage);
        QFETCH(QString, text);
        QFETCH(bool, inProgress);
        QFETCH(bool, drop);
        QFETCH(bool, live);
        QCOMPARE(vpnStageText(stage), text);
        QCOMPARE(isInProgressStage(stage), inProgress);
        QCOMPARE(isDropStage(stage), drop);
        QCOMPARE(isLiveStage(stage), live);
    }

    // Names come from the registered enum: every member once under its own name, aliases
    // (the capitalised names QML uses) left out.
    void stageNamesComeFromTheEnum()
    {
        const QList<VPNStage> stages = allVpnStages();
        // Ten matches the rows in stageGroups_data, so a new stage needs changes in both places.
        QCOMPARE(stages.size(), 10);
        QCOMPARE(stages.first(), VPNStage::prepare);
        QCOMPARE(stages.last(), VPNStage::unknown);
        QStringList names;
        for (const VPNStage stage : stages)
            names << vpnStageName(stage);
        // removeDuplicates returns how many entries it removed, so 0 means all names differ.
        QCOMPARE(names.removeDuplicates(), 0);
        for (const QString &name : names)
            QVERIFY2(name.front().isLower(), qPrintable(name));
    }

    void unsupportedProfileTextNamesEngineAndType()
    {
        const auto openvpn = std::make_shared<OpenVpnProfile>(QStringLiteral("hk-1"), QStringLiteral("client\n"),
                                                              std::nullopt, std::nullopt);
        const UnsupportedProfileException a(QStringLiteral("MacOsVpnEngine"), openvpn);
        QCOMPARE(
            a.text(),
            QStringLiteral("MacOsVpnEngine cannot connect a OpenVpnProfile. Check which engine this build selected."));
        // what() yields bytes, which must decode as UTF-8 to the same message.
        QCOMPARE(QString::fromUtf8(a.what()), a.text());
        const UnsupportedProfileException b(QStringLiteral("X"), std::make_shared<OtherProfile>(QStringLiteral("a")));
        QCOMPARE(b.text(),
                 QStringLiteral("X cannot connect a WireGuardProfile. Check which engine this build selected."));
        QCOMPARE(b.profile()->id(), QStringLiteral("a"));
    }

    void decisionTexts()
    {
        QCOMPARE(reconnectDecisionText(ReconnectDecision::retry), QStringLiteral("ReconnectDecision.retry"));
        QCOMPARE(reconnectDecisionText(ReconnectDecision::waitForNetwork),
                 QStringLiteral("ReconnectDecision.waitForNetwork"));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include must
// follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestVpnTypes)
#include "tst_vpn_types.moc"
