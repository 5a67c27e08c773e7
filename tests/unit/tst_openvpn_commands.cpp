/*
 * Checks the commands that start and stop OpenVPN with raised rights, and how each platform wraps
 * them. A path passes through up to two layers: _q() turns it into one shell word, and on macOS
 * _appleScript() then escapes the finished shell command for a script string. Some tests compare
 * the exact text, others let /bin/sh run it, the stop command against real processes. The rest
 * cover finding the program, recognising a declined prompt and the install hint. HOME and the
 * locale belong to the whole process, so the tests that change them set them again at the end.
 */
#include "l10n/my_app_state.h"
#include "platform/vpn_platform.h"
#include "vpn/vpn_engine_macos.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Runs a shell command the way the privileged runner does; the exit code.
int runShell(const QString &command)
{
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    // A shell that does not start or is not done within 20 seconds gives -1, which cannot be
    // mistaken for the 0 the tests expect.
    if (!sh.waitForFinished(20000))
        return -1;
    return sh.exitCode();
}

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing; kill() only reports whether the process could be signalled.
    return ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestOpenVpnCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shellWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        // Quotes are added even where the text does not need them.
        QTest::newRow("plain") << "/usr/sbin/openvpn"
                               << "'/usr/sbin/openvpn'";
        QTest::newRow("blank") << "/Users/a/Library/Application Support/x"
                               << "'/Users/a/Library/Application Support/x'";
        // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote is
        // added and the word is opened again: o'b becomes 'o'\''b'.
        QTest::newRow("single quote") << "/Users/o'brien/x"
                                      << "'/Users/o'\\''brien/x'";
        // Neither character has a meaning inside single quotes, so doubling the backslash would
        // change the text.
        QTest::newRow("backslash and double quote untouched") << "a\\b\"c"
                                                              << "'a\\b\"c'";
        // Inside single quotes the shell does not expand these, so the command in the text is not
        // run.
        QTest::newRow("dollar and backtick") << "$(rm) `x`"
                                             << "'$(rm) `x`'";
    }
    void shellWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QCOMPARE(OpenVpnMacInstall::_q(text), word);
        // What the shell makes of the word is the text itself.
        QProcess sh;
        // printf %s adds no line break, so the output can be compared with the text exactly. A
        // word that fell apart at a blank would lose the blank here.
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + word});
        QVERIFY(sh.waitForFinished(5000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), text);
    }

    void appleScriptEscapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "ls -l"
                               << "ls -l";
        QTest::newRow("double quote") << "a\"b"
                                      << "a\\\"b";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\\\b";
        // The order counts. The input \" becomes \\\" when backslashes are doubled first. With
        // quotes first, the backslash added for the quote would be doubled too, and the bare quote
        // left over would end the script string.
        QTest::newRow("backslash before quote: backslashes first") << "\\\""
                                                                   << "\\\\\\\"";
        // This is a word as _q() builds it: only its backslash is doubled, the single quotes stay.
        QTest::newRow("shell quote of an apostrophe") << "'o'\\''b'"
                                                      << "'o'\\\\''b'";
    }
    void appleScriptEscapes()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(OpenVpnMacInstall::_appleScript(text), escaped);
    }

    void connectCommandText()
    {
        // The directory has a blank in it, so every path built from it depends on the quoting.
        const QString dir = QStringLiteral("/Users/a/Library/Application Support/tarvolix-vpn");
        const QString text = OpenVpnMacInstall::connectCommand(
            dir + "/config/tarvolix-hk.ovpn", dir + "/log/tarvolix-hk.log",
            QStringLiteral("/opt/homebrew/sbin/openvpn"), dir + "/log/tarvolix-hk.pid");
        // The quoted pid file path fills all three places marked %1 below.
        const QString p = QStringLiteral("'/Users/a/Library/Application Support/tarvolix-vpn/log/tarvolix-hk.pid'");
        // The first part stops an earlier openvpn. It is skipped when the pid file is missing or
        // empty, and ps with grep checks that the number still belongs to an openvpn process, as a
        // number left in an old file may have passed to another program. The pause lets the old
        // process go before the new one starts.
        const QString shell =
            QStringLiteral(
                "if [ -s %1 ]; then p=$(cat %1); if [ -n \"$p\" ] && ps -p \"$p\" -o comm= 2>/dev/null | grep -q "
                "openvpn; then kill \"$p\" 2>/dev/null; sleep 1; fi; fi; '/opt/homebrew/sbin/openvpn' --config "
                "'/Users/a/Library/Application Support/tarvolix-vpn/config/tarvolix-hk.ovpn' --script-security 1 "
                "--auth-retry none --connect-retry-max 1 --server-poll-timeout 38 --log "
                "'/Users/a/Library/Application Support/tarvolix-vpn/log/tarvolix-hk.log' --writepid %1 --daemon")
                .arg(p);
        // The escaping is applied once to the complete shell command, not to its parts.
        QCOMPARE(text,
                 QStringLiteral("do shell script \"") + OpenVpnMacInstall::_appleScript(shell)
                     + QStringLiteral("\" with administrator privileges"));
        // Written out by hand, so it does not depend on _appleScript() the way the comparison
        // above does.
        QVERIFY(text.contains(QStringLiteral("[ -n \\\"$p\\\" ]")));
    }

    void apostropheInHomeIsQuotedTwice()
    {
        const QString text = OpenVpnMacInstall::disconnectCommand(QStringLiteral("/Users/o'brien/x.pid"));
        // Both layers show: the shell layer turns the apostrophe into '\'' and the script layer
        // doubles the backslash, giving '\\''.
        QVERIFY(text.contains(QStringLiteral("'/Users/o'\\\\''brien/x.pid'")));
        // The command for the shell alone has just the first layer, so one backslash.
        QVERIFY(OpenVpnMacInstall::disconnectShellCommand(QStringLiteral("/Users/o'brien/x.pid"))
                    .contains(QStringLiteral("'/Users/o'\\''brien/x.pid'")));
    }

    // The stop command only ever signals an openvpn process, and always succeeds.
    void stopCommandSparesOtherPrograms()
    {
        // The directory name contains a blank and an apostrophe, so the commands really run with a
        // path that needs quoting.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tvx it's-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString openvpn = dir.filePath(QStringLiteral("openvpn"));
        // A copy of sleep under the name openvpn: the stop command goes by the process name, so
        // this harmless process counts as OpenVPN.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), openvpn));
        QProcess namedOpenvpn, other;
        // Should the test break off, a process left behind ends by itself after 60 seconds.
        namedOpenvpn.start(openvpn, {QStringLiteral("60")});
        other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(namedOpenvpn.waitForStarted() && other.waitForStarted());
        const QString pidFile = dir.filePath(QStringLiteral("tarvolix-a.pid"));
        // Each call replaces the whole content. The file is closed when the lambda returns, so the
        // text is on disk before the shell reads it.
        const auto writePid = [&](const QByteArray &text) {
            QFile f(pidFile);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };

        // No pid file: there is nothing to stop, and that counts as success.
        QFile::remove(pidFile);
        QCOMPARE(runShell(OpenVpnMacInstall::disconnectShellCommand(pidFile)), 0);
        // An empty file is handled like a missing one.
        writePid("");
        QCOMPARE(runShell(OpenVpnMacInstall::disconnectShellCommand(pidFile)), 0);
        // The number belongs to a running process with another name, which must survive.
        writePid(QByteArray::number(other.processId()) + '\n');
        QCOMPARE(runShell(OpenVpnMacInstall::disconnectShellCommand(pidFile)), 0);
        QVERIFY(alive(other.processId()));
        writePid(QByteArray::number(namedOpenvpn.processId()) + '\n');
        QCOMPARE(runShell(OpenVpnMacInstall::disconnectShellCommand(pidFile)), 0);
        // Ends within 5 seconds instead of its 60, so the signal did reach it.
        QVERIFY(namedOpenvpn.waitForFinished(5000));
        // The form that takes a process number directly keeps to the same rule as the one that
        // reads a file.
        QCOMPARE(runShell(OpenVpnMacInstall::stopProcessShellCommand(other.processId())), 0);
        QVERIFY(alive(other.processId()));
        // Ended here, because QProcess complains when it is destroyed with its program still
        // running.
        other.kill();
        other.waitForFinished();
    }

    void earlierProcessesAreStoppedBeforeTheStart()
    {
        // The last argument lists the numbers of earlier processes to stop, besides the one in the
        // pid file.
        const QString command =
            OpenVpnMacInstall::connectShellCommand(QStringLiteral("/c.ovpn"), QStringLiteral("/l.log"),
                                                   QStringLiteral("/o"), QStringLiteral("/p.pid"), {123, 456});
        // The listed processes come first, then the pid file. The parts are joined with semicolons
        // and not with &&, so a stop that fails does not keep the next part from running.
        QVERIFY(command.startsWith(OpenVpnMacInstall::stopProcessShellCommand(123) + QStringLiteral("; ")
                                   + OpenVpnMacInstall::stopProcessShellCommand(456)
                                   + QStringLiteral("; if [ -s '/p.pid' ]")));
        // The start itself is the last part, after everything that stops an earlier process.
        QVERIFY(command.endsWith(QStringLiteral("'/o' --config '/c.ovpn' --script-security 1 --auth-retry none "
                                                "--connect-retry-max 1 --server-poll-timeout 38 --log '/l.log' "
                                                "--writepid '/p.pid' --daemon")));
    }

    void findTakesTheFirstCandidateAndNeedsHome()
    {
        QTemporaryDir dir;
        const QStringList candidates = {dir.filePath("a/openvpn"), dir.filePath("b/openvpn"), dir.filePath("c/openvpn"),
                                        dir.filePath("d/openvpn")};
        // Only b and c are created. The missing a shows that gaps are skipped, and c, which also
        // exists, shows that the order decides.
        for (const int i : {1, 2}) {
            QVERIFY(QDir().mkpath(QFileInfo(candidates[i]).path()));
            QFile f(candidates[i]);
            // Opening creates an empty file without the right to execute, so find() goes by its
            // presence here.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        VpnPlatform platform = VpnPlatform::forMacOs();
        platform.openvpnCandidates = candidates;
        // Saved because the rest of the process sees the same variable.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/Users/a");
        const std::optional<OpenVpnMacInstall> found = OpenVpnMacInstall::find(platform);
        QVERIFY(found);
        QCOMPARE(found->openvpnPath, candidates[1]);
        QCOMPARE(found->configDir, QStringLiteral("/Users/a/Library/Application Support/tarvolix-vpn/config"));
        QCOMPARE(found->logDir, QStringLiteral("/Users/a/Library/Application Support/tarvolix-vpn/log"));
        // An empty HOME is treated like an unset one; otherwise the directories would end up
        // directly under /Library.
        qputenv("HOME", "");
        QVERIFY(!OpenVpnMacInstall::find(platform));
        qunsetenv("HOME");
        QVERIFY(!OpenVpnMacInstall::find(platform));
        qputenv("HOME", "/home/a");
        // HOME is set again, so the missing program is the only reason left for finding nothing.
        platform.openvpnCandidates = {dir.filePath("none")};
        QVERIFY(!OpenVpnMacInstall::find(platform));
        qputenv("HOME", home);
    }

    void linuxPaths()
    {
        // The third argument is the data directory. When it is empty, .local/share below the home
        // directory is used.
        QCOMPARE(VpnPlatform::forLinux({}, false, {}).supportDir(QStringLiteral("/home/a")),
                 QStringLiteral("/home/a/.local/share/tarvolix-vpn"));
        // An absolute data directory replaces that default, and the home directory no longer
        // matters.
        QCOMPARE(VpnPlatform::forLinux({}, false, QStringLiteral("/data")).supportDir(QStringLiteral("/home/a")),
                 QStringLiteral("/data/tarvolix-vpn"));
        // A relative data directory is ignored, since it would depend on where the program was
        // started.
        QCOMPARE(VpnPlatform::forLinux({}, false, QStringLiteral("rel")).supportDir(QStringLiteral("/home/a")),
                 QStringLiteral("/home/a/.local/share/tarvolix-vpn"));
        QCOMPARE(VpnPlatform::forLinux({}, true, {}).openvpnCandidates.first(), QStringLiteral("/usr/sbin/openvpn"));
    }

    void privilegedCommands_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("prefix");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("tool");
        // The shell command echo "x" as it looks inside the script, with its quotes escaped.
        const QString script = QStringLiteral("do shell script \"echo \\\"x\\\"\" with administrator privileges");
        QTest::newRow("macOS") << int(ElevationStyle::appleScript) << QStringList{} << "osascript"
                               << QStringList{"-e", script} << "osascript";
        // pkexec gets the command as a separate argument, so there is no script layer and the
        // quotes stay as they are.
        QTest::newRow("polkit") << int(ElevationStyle::pkexec) << QStringList{} << "pkexec"
                                << QStringList{"/bin/sh", "-c", "echo \"x\""} << "pkexec";
        // No helper is needed to raise the rights, so the shell is started directly. The tool is
        // the short name sh, not the path.
        QTest::newRow("root") << int(ElevationStyle::rootShell) << QStringList{} << "/bin/sh"
                              << QStringList{"-c", "echo \"x\""} << "sh";
        // The first word of the prefix becomes the program and the others go in front of the
        // shell's arguments: ip, then netns exec n /bin/sh -c and the command. The tool still
        // names the shell behind the prefix, not ip.
        QTest::newRow("root in a namespace")
            << int(ElevationStyle::rootShell) << QStringList{"ip", "netns", "exec", "n"} << "ip"
            << QStringList{"netns", "exec", "n", "/bin/sh", "-c", "echo \"x\""} << "sh";
    }
    void privilegedCommands()
    {
        QFETCH(int, style);
        QFETCH(QStringList, prefix);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, tool);
        VpnPlatform platform;
        // The style travels through the test table as an int and is turned back here.
        platform.elevation = ElevationStyle(style);
        platform.commandPrefix = prefix;
        const PrivilegedCommand command = OpenVpnMacInstall::privileged(platform, QStringLiteral("echo \"x\""));
        QCOMPARE(command.program, program);
        QCOMPARE(command.arguments, arguments);
        QCOMPARE(command.tool, tool);
        // Only the root shell works without asking the user.
        QCOMPARE(platform.showsPrompt(), platform.elevation != ElevationStyle::rootShell);
    }

    // Only the user's "no" counts as declined; a failed command or a missing program does not.
    void declinedPrompts_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("errorOutput");
        QTest::addColumn<bool>("declined");
        // The exit code is 1 in all three macOS rows, so only the -128 in the error text tells a
        // cancelled prompt from a failed command.
        QTest::newRow("macOS cancel") << int(ElevationStyle::appleScript) << 1
                                      << "0:0: execution error: User canceled. (-128)" << true;
        QTest::newRow("macOS failed command")
            << int(ElevationStyle::appleScript) << 1 << "0:0: execution error: sh: x: not found (127)" << false;
        QTest::newRow("macOS syntax") << int(ElevationStyle::appleScript) << 1 << "0:0: syntax error: x (-2741)"
                                      << false;
        // pkexec is judged by its exit code: 126 and 127 count as declined although the error text
        // is empty.
        QTest::newRow("pkexec dismissed") << int(ElevationStyle::pkexec) << 126 << "" << true;
        QTest::newRow("pkexec not authorised") << int(ElevationStyle::pkexec) << 127 << "" << true;
        // Any other code, here 1, comes from the command itself and is an ordinary failure.
        QTest::newRow("pkexec failed command") << int(ElevationStyle::pkexec) << 1 << "" << false;
        // This row combines 127 with the -128 text, yet it is not declined: a root shell shows no
        // prompt that could be refused.
        QTest::newRow("root failed command") << int(ElevationStyle::rootShell) << 127 << "(-128)" << false;
    }
    void declinedPrompts()
    {
        QFETCH(int, style);
        QFETCH(int, exitCode);
        QFETCH(QString, errorOutput);
        QFETCH(bool, declined);
        VpnPlatform platform;
        platform.elevation = ElevationStyle(style);
        QCOMPARE(platform.isDeclined(exitCode, errorOutput), declined);
    }

    void installTexts_data()
    {
        QTest::addColumn<QString>("osRelease"); // empty: macOS
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        // The opening that the rows with a known package manager share; the command follows it.
        const QString run = QStringLiteral("需要先安装 OpenVPN。在终端里运行：");
        QTest::newRow("macOS") << ""
                               << "zh" << run + "brew install openvpn";
        QTest::newRow("Debian") << "PRETTY_NAME=\"Debian GNU/Linux 12\"\nID=debian\n"
                                << "zh" << run + "sudo apt install openvpn";
        // The ID itself is not a known one, so the names in ID_LIKE decide, and these lead to apt.
        QTest::newRow("Ubuntu derivative") << "ID=pop\nID_LIKE=\"ubuntu debian\"\n"
                                           << "zh" << run + "sudo apt install openvpn";
        QTest::newRow("Fedora") << "ID=fedora\n"
                                << "zh" << run + "sudo dnf install openvpn";
        // The values may be in quotes and ID_LIKE may hold several names; one known name among
        // them is enough for dnf.
        QTest::newRow("Rocky") << "ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n"
                               << "zh" << run + "sudo dnf install openvpn";
        QTest::newRow("Arch") << "ID=arch\n"
                              << "zh" << run + "sudo pacman -S openvpn";
        QTest::newRow("openSUSE") << "ID=\"opensuse-tumbleweed\"\nID_LIKE=\"opensuse suse\"\n"
                                  << "zh" << run + "sudo zypper install openvpn";
        // Neither a known ID nor an ID_LIKE line, so the text names the package without guessing a
        // command.
        QTest::newRow("unknown") << "ID=nixos\n"
                                 << "zh"
                                 << QStringLiteral("需要先安装 OpenVPN。请用发行版的软件包管理器安装 openvpn 软件包。");
        QTest::newRow("macOS in English") << ""
                                          << "en"
                                          << "OpenVPN must be installed first. In Terminal, run: brew install openvpn";
    }
    void installTexts()
    {
        QFETCH(QString, osRelease);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        // Set before the text is asked for, because the text is made in the language that is
        // current at that moment.
        MyAppState::instance()->setLocale(locale);
        const VpnPlatform platform =
            osRelease.isEmpty() ? VpnPlatform::forMacOs() : VpnPlatform::forLinux(osRelease, false, {});
        QCOMPARE(MacOsVpnEngineText::installOpenVpn(platform), text);
        // The English row would otherwise leave its language behind for whatever runs next.
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
    }
};

// No window system is needed: the core application this macro creates is enough for QProcess.
QTEST_GUILESS_MAIN(TestOpenVpnCommands)
#include "tst_openvpn_commands.moc"
