/*
 * Checks what is read out of openvpn's log: how far a start got, how a tunnel that was up came to
 * its end, since when it is up, and which log in a directory belongs to a running tunnel. The
 * input is either a few handwritten lines or a recorded log, which upTo can cut short to show an
 * earlier moment. The readers work on plain lists of lines, so most tables need no files. The
 * tests that search a directory write their own logs with chosen ages, because the order there
 * depends on modification times.
 */
#include "vpn/openvpn_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Needed so that the two enums can be column types in the test tables and be fetched again.
Q_DECLARE_METATYPE(OpenVpnStage)
Q_DECLARE_METATYPE(TunnelEnd)

namespace {

// A log openvpn 2.6 wrote in one of our runs (tests/unit/data/openvpn_<name>.log).
QStringList realLog(const QString &name)
{
    // If the log cannot be read, a single placeholder line stands in for it, so the table is still
    // built and its other rows run.
    const auto lines = OpenVpnLog::_readLogLines(QStringLiteral(TARVOLIX_SOURCE_DIR "/tests/unit/data/openvpn_") + name
                                                 + QStringLiteral(".log"));
    return lines.value_or(QStringList{QStringLiteral("missing fixture")});
}

// Keeps everything up to and including the first line with the marker, which gives the log as it
// stood at that moment. If the marker does not occur, the whole list comes back.
QStringList upTo(const QStringList &lines, const QString &marker)
{
    QStringList head;
    for (const QString &line : lines) {
        head << line;
        if (line.contains(marker))
            break;
    }
    return head;
}

// Writes a log whose modification time lies ageSeconds in the past, so tests control the order
// without waiting. A failing QVERIFY leaves just this helper: the test is marked as failed, but
// its remaining lines still run.
void writeLog(const QString &path, const QByteArray &text, int ageSeconds)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    // The time is set in a second opening, after the text has been flushed by close, since a later
    // write would set the time to now again. setFileTime needs an open file.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

} // namespace

class TestOpenVpnLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineTable_data()
    {
        QTest::addColumn<QStringList>("lines");
        // stage is the plain latest state, attempt the outcome of the start with its cause. They
        // differ only where an exit line follows a failure.
        QTest::addColumn<OpenVpnStage>("stage");
        QTest::addColumn<OpenVpnStage>("attempt");
        QTest::newRow("nothing") << QStringList{} << OpenVpnStage::starting << OpenVpnStage::starting;
        // Matching is case-sensitive: the lower-case "sigterm" does not count as a stop.
        QTest::newRow("no pattern") << QStringList{"TLS: Initial packet", "sigterm"} << OpenVpnStage::starting
                                    << OpenVpnStage::starting;
        // One line gives one stage even if two patterns fit, and the refused login outranks the
        // signal.
        QTest::newRow("both in one line: row 2 first")
            << QStringList{"AUTH_FAILED SIGTERM"} << OpenVpnStage::authFailed << OpenVpnStage::authFailed;
        // Across lines the later one wins: connected first, then stopped. Nothing failed before
        // the exit, so the attempt reads as stopped too.
        QTest::newRow("up then SIGTERM") << QStringList{"Initialization Sequence Completed",
                                                        "SIGTERM received, process exiting"}
                                         << OpenVpnStage::stopped << OpenVpnStage::stopped;
        QTest::newRow("verify error") << QStringList{"VERIFY ERROR: depth=0"} << OpenVpnStage::authFailed
                                      << OpenVpnStage::authFailed;
        QTest::newRow("options error") << QStringList{"Options error: unrecognized option"} << OpenVpnStage::failed
                                       << OpenVpnStage::failed;
        QTest::newRow("help") << QStringList{"Use --help for more information."} << OpenVpnStage::failed
                              << OpenVpnStage::failed;
        // A failure does not stick: once the tunnel has come up later, both readings say
        // connected.
        QTest::newRow("fatal then restarted to completion")
            << QStringList{"Exiting due to fatal error", "Initialization Sequence Completed"} << OpenVpnStage::connected
            << OpenVpnStage::connected;
        // readLines reports the exit, while readAttempt looks behind it and keeps the fatal error,
        // so that the user can be told why the start failed.
        QTest::newRow("fatal error then exit keeps the cause")
            << QStringList{"Exiting due to fatal error", "process exiting"} << OpenVpnStage::stopped
            << OpenVpnStage::failed;
        // openvpn's own words for a refused password: the exit line follows in the same second.
        QTest::newRow("real: refused password")
            << realLog("auth_failed") << OpenVpnStage::stopped << OpenVpnStage::authFailed;
        // The same log as in the next row, cut at the moment the tunnel came up.
        QTest::newRow("real: up") << upTo(realLog("connected_then_sigterm"), "Initialization Sequence Completed")
                                  << OpenVpnStage::connected << OpenVpnStage::connected;
        QTest::newRow("real: stopped") << realLog("connected_then_sigterm") << OpenVpnStage::stopped
                                       << OpenVpnStage::stopped;
        // A killed process writes no exit line, so its log goes on saying connected. The log alone
        // cannot prove a running tunnel, which is why findConnectedTunnel accepts a check on the
        // process.
        QTest::newRow("real: killed, no last word")
            << realLog("killed") << OpenVpnStage::connected << OpenVpnStage::connected;
    }
    void lineTable()
    {
        QFETCH(QStringList, lines);
        QFETCH(OpenVpnStage, stage);
        QFETCH(OpenVpnStage, attempt);
        QCOMPARE(OpenVpnLog::readLines(lines), stage);
        QCOMPARE(OpenVpnLog::readAttempt(lines), attempt);
    }

    void afterConnected_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<TunnelEnd>("end");
        QTest::newRow("real: still up") << realLog("killed") << TunnelEnd::stillUp;
        QTest::newRow("real: stopped") << realLog("connected_then_sigterm") << TunnelEnd::stopped;
        // Cut at the restart itself, because later lines of the recording could change the answer.
        QTest::newRow("real: server gone, ping-restart")
            << upTo(realLog("ping_restart"), "process restarting") << TunnelEnd::restarting;
        QTest::newRow("real: server restarted")
            << upTo(realLog("server_restart"), "process restarting") << TunnelEnd::restarting;
        // The reason line is enough by itself, even before "process restarting" has been written.
        QTest::newRow("ping-restart reason line")
            << QStringList{"Initialization Sequence Completed", "[srv] Inactivity timeout (--ping-restart), restarting"}
            << TunnelEnd::restarting;
        // A new completion cancels the restart before it, so what counts is the part after the
        // last one.
        QTest::newRow("restart, then up again")
            << QStringList{"Initialization Sequence Completed", "process restarting",
                           "Initialization Sequence Completed"}
            << TunnelEnd::stillUp;
        // The exit line comes last, but the rejected login before it remains the answer instead of
        // stopped.
        QTest::newRow("rejected on renegotiation")
            << QStringList{"Initialization Sequence Completed", "AUTH: Received control message: AUTH_FAILED",
                           "SIGTERM[soft,auth-failure] received, process exiting"}
            << TunnelEnd::authFailed;
        QTest::newRow("fatal") << QStringList{"Initialization Sequence Completed", "Exiting due to fatal error"}
                               << TunnelEnd::failed;
    }
    void afterConnected()
    {
        QFETCH(QStringList, lines);
        QFETCH(TunnelEnd, end);
        QCOMPARE(OpenVpnLog::readAfterConnected(lines), end);
    }

    // openvpn's one try got no tunnel (a time-out), as opposed to a broken start; only what
    // follows the last time the tunnel was up counts.
    // When the tunnel last came up, from the stamp of the line that says so.
    void upSince_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("since"); // local time, "" for none
        QTest::newRow("a real run") << realLog(QStringLiteral("connected_then_sigterm")) << "2026-12-20 01:53:56";
        // The result is the stamp of the second completion, 05:10:04: neither the first one at
        // 05:00:01 nor the last line of the log at 05:20:00.
        QTest::newRow("restored: the last time counts")
            << QStringList{"2027-01-03 05:00:01 Initialization Sequence Completed",
                           "2027-01-03 05:10:00 SIGUSR1[soft,ping-restart] received, process restarting",
                           "2027-01-03 05:10:04 Initialization Sequence Completed",
                           "2027-01-03 05:20:00 TLS: soft reset"}
            << "2027-01-03 05:10:04";
        // Without a stamp the time is unknown and no value is returned, although the tunnel did
        // come up.
        QTest::newRow("no stamp") << QStringList{"Initialization Sequence Completed"} << "";
        QTest::newRow("never up") << QStringList{"2027-01-03 05:00:01 TCP/UDP: Preserving recently used remote address"}
                                  << "";
    }
    void upSince()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, since);
        const std::optional<QDateTime> got = OpenVpnLog::upSince(lines);
        // No value is shown as an empty string, so one column covers both outcomes.
        QCOMPARE(got ? got->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(), since);
        // The text comparison would not notice a time marked as UTC with the same digits, which
        // would be off by the zone's offset in any calculation.
        if (got)
            QCOMPARE(got->timeSpec(), Qt::LocalTime);
    }

    void gaveUpConnecting_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("gaveUp");
        const QString gaveUp =
            QStringLiteral("All connections have been connect-retry-max (1) times unsuccessful, exiting");
        // The fatal error that follows does not hide the reason: this still counts as no answer
        // from the server.
        QTest::newRow("no answer at the start")
            << QStringList{"Server poll timeout, restarting", "SIGUSR1[soft,server_poll] received, process restarting",
                           gaveUp, "Exiting due to fatal error"}
            << true;
        // The same fatal error without the connect-retry-max line is a broken start, not a
        // time-out.
        QTest::newRow("options error") << QStringList{"Options error: x", "Exiting due to fatal error"} << false;
        // A completion after the message makes it outdated.
        QTest::newRow("up again since") << QStringList{gaveUp, "Initialization Sequence Completed"} << false;
    }
    void gaveUpConnecting()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, gaveUp);
        QCOMPARE(OpenVpnLog::gaveUpConnecting(lines), gaveUp);
    }

    void stageText()
    {
        // The text is the type name, a dot and the enumerator.
        QCOMPARE(openVpnStageText(OpenVpnStage::authFailed), QStringLiteral("OpenVpnStage.authFailed"));
    }

    void namesFromPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("unix") << "/a/b/tarvolix-hk.log"
                              << "tarvolix-hk";
        // Backslashes separate directories on every platform the test runs on, and the extension
        // may be in capitals.
        QTest::newRow("windows separators") << "C:\\a\\tarvolix-hk.LOG"
                                            << "tarvolix-hk";
        QTest::newRow("other program") << "/a/other.log"
                                       << "";
        // Unlike the extension, the prefix has to match in case.
        QTest::newRow("prefix is case-sensitive") << "/a/Tarvolix-hk.log"
                                                  << "";
    }
    void namesFromPaths()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        // A path that is not one of ours gives no value, which the table writes as an empty name.
        QCOMPARE(OpenVpnLog::_configNameFromLogPath(path).value_or(QString()), name);
    }

    void connectedTunnelIsTheNewestUpLogOfOurs()
    {
        QTemporaryDir dir;
        // The oldest of the four logs is the expected one, because each newer one is ruled out for
        // a different reason: b has stopped, other lacks the prefix, and bad does not decode.
        writeLog(dir.filePath("tarvolix-a.log"), "Initialization Sequence Completed\n", 100);
        writeLog(dir.filePath("tarvolix-b.log"), "Initialization Sequence Completed\nSIGTERM received\n", 10);
        writeLog(dir.filePath("other.log"), "Initialization Sequence Completed\n", 1);
        // The bytes ff and fe cannot occur in UTF-8, so this log is skipped although it contains
        // the completion line.
        writeLog(dir.filePath("tarvolix-bad.log"), "Initialization Sequence Completed\n\xff\xfe\n", 5);
        QCOMPARE(OpenVpnLog::findConnectedTunnel(dir.path()), std::optional<QString>(QStringLiteral("tarvolix-a")));

        // A log that ends up, but whose process is gone, is no running tunnel.
        QCOMPARE(OpenVpnLog::findConnectedTunnel(dir.path(), [](const QString &) { return false; }), std::nullopt);
        // Joins at 50 seconds, newer than a at 100, and with an extension in capitals.
        writeLog(dir.filePath("tarvolix-c.LOG"), "Initialization Sequence Completed\n", 50);
        // The check is handed the configuration name, without directory or extension.
        QCOMPARE(OpenVpnLog::findConnectedTunnel(dir.path(), [](const QString &name) { return name == "tarvolix-c"; }),
                 std::optional<QString>(QStringLiteral("tarvolix-c")));

        QTemporaryDir onlyOthers;
        writeLog(onlyOthers.filePath("other.log"), "Initialization Sequence Completed\n", 1);
        // No log of ours, a missing directory, no directory at all and an empty path all end in no
        // value rather than an error.
        QCOMPARE(OpenVpnLog::findConnectedTunnel(onlyOthers.path()), std::nullopt);
        QCOMPARE(OpenVpnLog::findConnectedTunnel(dir.filePath("missing")), std::nullopt);
        QCOMPARE(OpenVpnLog::findConnectedTunnel(std::nullopt), std::nullopt);
        QCOMPARE(OpenVpnLog::findConnectedTunnel(QString()), std::nullopt);
    }

    void listingIsNewestFirstAndCaseBlind()
    {
        QTemporaryDir dir;
        writeLog(dir.filePath("old.log"), "", 30);
        writeLog(dir.filePath("new.LOG"), "", 1);
        // The newest file of all, so it would come first if the extension were not checked.
        writeLog(dir.filePath("notes.txt"), "", 0);
        // A directory with a fitting name must not be listed as a log.
        QVERIFY(QDir(dir.path()).mkdir("sub.log"));
        // The entries are full paths, ready to be opened.
        QCOMPARE(OpenVpnLog::_listLogsNewestFirst(dir.path()),
                 std::optional<QStringList>(QStringList{dir.filePath("new.LOG"), dir.filePath("old.log")}));
        // A directory that cannot be listed gives no value, which callers can tell apart from an
        // empty list.
        QCOMPARE(OpenVpnLog::_listLogsNewestFirst(dir.filePath("missing")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestOpenVpnLog)
#include "tst_openvpn_log.moc"
