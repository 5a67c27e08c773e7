// What the diagnostics report and the log file tell a support person about this machine.
#include "desktop/autostart.h"
#include "desktop/diagnostics.h"
#include "desktop/log_file.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

namespace {

// Returns false on a failed open, a short write or refused permissions, so the caller needs just
// one QVERIFY.
bool writeExecutable(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    // Closed before anything runs it: Linux refuses to execute a file that is still open for
    // writing.
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// Each slot calls the diagnostics, log or autostart functions directly and compares the text they
// return; slots ending in _data supply the rows for their namesakes. The log handler and the
// environment belong to the whole process, so a test that changes them can disturb the ones after
// it.
class TestDiagnosticsReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after every test and data row, even one that failed halfway, so an
    // installed log never carries over into the next.
    void cleanup() { logfile::uninstall(); }

    // The openvpn that a tunnel would use, found and asked for its version before any tunnel ran.
    void reportNamesOpenVpnAndItsVersion()
    {
        QTemporaryDir dir;
        const QString fake = dir.filePath(QStringLiteral("openvpn"));
        // The script prints two lines and exits with 1, while the expected text below holds only
        // the first line. So the version comes from the first line of output, and a non-zero exit
        // must not discard it.
        QVERIFY(writeExecutable(
            fake, "#!/bin/sh\necho 'OpenVPN 2.9.1 x86_64-test [SSL]'\necho 'library versions'\nexit 1\n"));
        VpnPlatform platform = VpnPlatform::forLinux({}, false, {});
        // The missing path comes first, which makes the search go on past a candidate that does
        // not exist.
        platform.openvpnCandidates = {dir.filePath(QStringLiteral("missing")), fake};
        const DiagnosticsFacts facts = collectDiagnosticsFacts(platform);
        QCOMPARE(facts.openvpn, fake + QStringLiteral(" — OpenVPN 2.9.1 x86_64-test [SSL]"));
        // What follows these words depends on the machine running the test, so only the fixed
        // parts are compared.
        QVERIFY2(facts.elevation.startsWith(QStringLiteral("pkexec (")), qPrintable(facts.elevation));
        QVERIFY2(facts.elevation.contains(QStringLiteral("polkit daemon: ")), qPrintable(facts.elevation));

        // With no candidate left to find, the text has to name the path that was tried.
        platform.openvpnCandidates = {dir.filePath(QStringLiteral("missing"))};
        QCOMPARE(collectDiagnosticsFacts(platform).openvpn,
                 QStringLiteral("not found in ") + dir.filePath(QStringLiteral("missing")));
        QCOMPARE(collectDiagnosticsFacts(VpnPlatform::forLinux({}, true, {})).elevation,
                 QStringLiteral("none needed, running as root"));
    }

    void sessionType_data()
    {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("starts");
        QTest::newRow("wayland") << QStringList{"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0",
                                                "XDG_CURRENT_DESKTOP=GNOME"}
                                 << QStringLiteral("wayland, desktop GNOME");
        QTest::newRow("x11") << QStringList{"XDG_SESSION_TYPE=x11", "DISPLAY=:0"} << QStringLiteral("x11");
        // DISPLAY alone is enough to report x11.
        QTest::newRow("display without a session type") << QStringList{"DISPLAY=:1"} << QStringLiteral("x11");
        // The session type says tty, yet the Wayland display wins over it.
        QTest::newRow("wayland socket from a tty")
            << QStringList{"XDG_SESSION_TYPE=tty", "WAYLAND_DISPLAY=w"} << QStringLiteral("wayland");
        QTest::newRow("none") << QStringList{} << QStringLiteral("no graphical session");
    }
    void sessionType()
    {
        QFETCH(QStringList, env);
        QFETCH(QString, starts);
        // Starts empty rather than as a copy of the process environment, so the session of the
        // test machine cannot leak into a row.
        QProcessEnvironment e;
        // Splits at the first equals sign only: "DISPLAY=:0" gives DISPLAY and ":0", and a value
        // may hold further equals signs.
        for (const QString &pair : env)
            e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        const QString session = collectDiagnosticsFacts(VpnPlatform::forLinux({}, true, {}), e).session;
        QVERIFY2(session.startsWith(starts), qPrintable(session));
    }

    // A running agent of this user is seen by its program name; a helper is not an agent.
    void seesARunningPolkitAgent()
    {
        QTemporaryDir dir;
        // Both names are longer than the 15 characters Linux keeps as a process's short name, so a
        // lookup that relied on that alone would see them cut off.
        const QString agent = dir.filePath(QStringLiteral("polkit-test-authentication-agent-1"));
        const QString helper = dir.filePath(QStringLiteral("polkit-agent-helper-1"));
        // QFile::copy carries the permissions over, so the copies can be run under their new
        // names.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), agent));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), helper));
        // The file already exists here but does not run, so a later match must come from the
        // process and not from the disk.
        QVERIFY(!runningPolkitAgents().contains(QStringLiteral("polkit-test-authentication-agent-1")));
        QProcess a, h;
        a.start(agent, {QStringLiteral("30")});
        h.start(helper, {QStringLiteral("30")});
        QVERIFY(a.waitForStarted() && h.waitForStarted());
        // The list is taken while both processes run, but judged only after they have ended,
        // because a failed check leaves the slot at once.
        const QStringList agents = runningPolkitAgents();
        a.kill();
        h.kill();
        a.waitForFinished();
        h.waitForFinished();
        QVERIFY2(agents.contains(QStringLiteral("polkit-test-authentication-agent-1")), qPrintable(agents.join(',')));
        QVERIFY(!agents.contains(QStringLiteral("polkit-agent-helper-1")));
    }

    // The report carries the facts, the engine's newest error and the log lines of earlier runs.
    void reportCarriesEarlierRunsAndTheEngineError()
    {
        QTemporaryDir dir;
        // Written before the log is installed, so it stands for a file left by an earlier run.
        QFile earlier(dir.filePath(QStringLiteral("tarvolix-vpn.log.1")));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("2027-01-02T09:00:00.000+08:00 MacOsVpnEngine: pkexec exited 127 — Not authorized\n");
        earlier.close();
        logfile::install({dir.path(), 64 * 1024, 3, 200});
        qDebug().noquote() << "VpnService: stage disconnected";
        // One line comes from the older file and one from the message just logged, oldest first.
        const QStringList lines = logfile::fileTail(200);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().contains(QStringLiteral("pkexec exited 127")));
        QVERIFY(lines.last().endsWith(QStringLiteral("VpnService: stage disconnected")));

        // The facts are made up by hand, so the text does not depend on this machine. The engine
        // error is not among them: it has to be picked out of the log lines, although the
        // VpnService line is newer.
        const QString report = diagnosticsReport(
            {QStringLiteral("0.1.0"), QStringLiteral("error"), QString(), lines, dir.path(),
             DiagnosticsFacts{QStringLiteral("x11"), QStringLiteral("pkexec (here)"),
                              QStringLiteral("/usr/sbin/openvpn — OpenVPN 2.6"), logfile::currentPath()}});
        for (const QString &part : {QStringLiteral("Session: x11"), QStringLiteral("Elevation: pkexec (here)"),
                                    QStringLiteral("OpenVPN: /usr/sbin/openvpn — OpenVPN 2.6"),
                                    QStringLiteral("Log file: ") + dir.filePath(QStringLiteral("tarvolix-vpn.log")),
                                    QStringLiteral("Last engine error: 2027-01-02T09:00:00.000+08:00 MacOsVpnEngine: "
                                                   "pkexec exited 127 — Not authorized")})
            QVERIFY2(report.contains(part), qPrintable(part + QStringLiteral("\n") + report));
    }

    // Time stamps carry their zone's offset, so lines from other zones line up.
    void timestampsCarryTheirZone_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected");
        QTest::newRow("utc") << 0 << QStringLiteral("2027-01-03T06:30:05.042Z");
        QTest::newRow("east") << 8 * 3600 << QStringLiteral("2027-01-03T14:30:05.042+08:00");
        // The offset is -12600 seconds, or three and a half hours west: 06:30 becomes 03:00 and
        // the suffix -03:30.
        QTest::newRow("west half hour") << -(3 * 3600 + 1800) << QStringLiteral("2027-01-03T03:00:05.042-03:30");
    }
    void timestampsCarryTheirZone()
    {
        QFETCH(int, offset);
        QFETCH(QString, expected);
        const QDateTime utc(QDate(2027, 1, 3), QTime(6, 30, 5, 42), Qt::UTC);
        // toTimeZone keeps the instant and changes only the wall clock, so all rows start from the
        // same moment.
        QCOMPARE(logfile::timestamp(utc.toTimeZone(QTimeZone(offset))), expected);
        // Qt's own ISO format leaves the offset off a local time; here it must be present whatever
        // zone the machine is in.
        QVERIFY(QRegularExpression(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"))
                    .match(logfile::timestamp(QDateTime::currentDateTime()))
                    .hasMatch());
    }

    void stateFolderFollowsXdg_data()
    {
        QTest::addColumn<QByteArray>("xdgState");
        QTest::addColumn<QString>("expected");
        // The trailing slash must not be doubled in the result.
        QTest::newRow("set") << QByteArray("/srv/state/") << QStringLiteral("/srv/state/tarvolix-vpn/logs");
        QTest::newRow("unset") << QByteArray() << QDir::homePath() + QStringLiteral("/.local/state/tarvolix-vpn/logs");
        QTest::newRow("relative is ignored")
            << QByteArray("state") << QDir::homePath() + QStringLiteral("/.local/state/tarvolix-vpn/logs");
    }
    void stateFolderFollowsXdg()
    {
        QFETCH(QByteArray, xdgState);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        // A null array stands for "unset", which is a different case from a variable set to an
        // empty value.
        if (xdgState.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", xdgState);
        // Kept in a local and compared last, since a failing QCOMPARE returns at once and would
        // skip the line that follows.
        const QString dir = logfile::defaultDirectory();
        qputenv("XDG_STATE_HOME", saved);
        QCOMPARE(dir, expected);
    }

    // After the package is gone, the login entry tries the missing program and starts nothing.
    void autostartEntryHasTryExec()
    {
        // The space in the path matters: Exec splits its value into arguments and needs quotes,
        // while TryExec takes the path as it is.
        const QString entry = autostart::desktopEntryText(QStringLiteral("/opt/Tar volix/bin/tarvolix-vpn"));
        QVERIFY2(entry.contains(QStringLiteral("\nTryExec=/opt/Tar volix/bin/tarvolix-vpn\n")), qPrintable(entry));
        QVERIFY(entry.contains(QStringLiteral("\nExec=\"/opt/Tar volix/bin/tarvolix-vpn\" --autostart\n")));
    }
};

QTEST_GUILESS_MAIN(TestDiagnosticsReport)
#include "tst_diagnostics_report.moc"
