/*
 * Checks how an OpenVPN profile becomes the config file that openvpn reads: the name derived for
 * it, the credentials text, the rewritten directives and the reasons to refuse. Most checks are
 * tables: a function ending in _data fills rows, and the slot of the same name runs once for each
 * row and fetches its columns. Accepted text is expected as kHead, then the canonical directives,
 * then kTail, while refused text has to come out empty. One table also puts the written text
 * through the check made for root, both as a function call and as the separate program, and both
 * must agree.
 */
#include "vpn/openvpn_config.h"
#include "vpn/openvpn_profile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Only the id matters to the name tests, so the other fields hold filler values.
OpenVpnProfile profileWithId(const QString &id)
{
    return OpenVpnProfile(id, QString(), QStringLiteral("u"), QStringLiteral("p"));
}

// Expected end of every accepted config built with the path /c/n.auth. Rows that use another path
// spell these two lines out themselves, because the path is part of the text.
const QString kTail = QStringLiteral("script-security 1\nauth-user-pass \"/c/n.auth\"\n");
// Written before everything, so that no <connection> block starts out binding a port.
const QString kHead = QStringLiteral("nobind\n");

} // namespace

class TestOpenVpnConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectionNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        // The blank and the slash each turn into one underscore, while the hyphen of the prefix
        // and the letters and digits stay.
        QTest::newRow("blank and slash") << "hk 01/udp"
                                         << "tarvolix-hk_01_udp";
        QTest::newRow("allowed characters") << "A-z.9_x"
                                            << "tarvolix-A-z.9_x";
        // Replacement goes by whole character, not by UTF-16 unit. The emoji takes two units in a
        // QString, so the id has five units but must give four underscores.
        QTest::newRow("non-ASCII one each") << QStringLiteral("香港ü😀") << "tarvolix-____";
        // An empty id is no error here: the bare prefix comes back.
        QTest::newRow("empty id") << ""
                                  << "tarvolix-";
        // The limit covers the whole name, prefix included: "tarvolix-" has 9 characters, so 71 of
        // the 100 letters remain and 9 + 71 = 80.
        QTest::newRow("100 characters cut to 80")
            << QString(100, QLatin1Char('a')) << QStringLiteral("tarvolix-") + QString(71, QLatin1Char('a'));
    }
    void connectionNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(configNameFor(profileWithId(id)), name);
    }

    void authFileKeepsBlanks()
    {
        // User name and password go on a line each, both ended by LF. Blanks at either end may
        // belong to the credentials, so trimming them would change what is sent to the server.
        QCOMPARE(buildAuthFile(QStringLiteral(" user "), QStringLiteral("p w ")), QStringLiteral(" user \np w \n"));
    }

    void configText_data()
    {
        QTest::addColumn<QString>("authPath");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("text");
        // The profile's own bare auth-user-pass has to go because the tail adds one that names the
        // credentials file. Blanks around the word must not keep it from being recognised.
        QTest::newRow("bare directive removed, ends with LF") << "/c/n.auth"
                                                              << "client\n  auth-user-pass  \nverb 3\n"
                                                              << QStringLiteral("client\nverb 3\n") + kTail;
        // The missing LF is supplied; without it "verb 3" and "script-security 1" would run
        // together into one line.
        QTest::newRow("no final LF") << "/c/n.auth"
                                     << "client\nverb 3" << QStringLiteral("client\nverb 3\n") + kTail;
        QTest::newRow("empty config") << "/c/n.auth"
                                      << "" << kTail;
        // A CR directly before the LF is taken as part of the line end. In the middle of a line it
        // is refused, as the control character rows further down show.
        QTest::newRow("carriage returns before LF") << "/c/n.auth"
                                                    << "client\r\nauth-user-pass\r\nverb 3\r\n"
                                                    << QStringLiteral("client\nverb 3\n") + kTail;
        // Each line is split into words and joined again with single blanks. Quotes, the leading
        // "--" and everything from the ";" on disappear, so the remote line ends after 1194.
        // Quotes come back only where a word needs them: "dhcp option" holds a blank.
        QTest::newRow("canonical words, comments gone")
            << "/c/n.auth"
            << "# issued\n  \"remote\"  'a.b'\t1194 ; udp\n--verb 3\npull-filter ignore \"dhcp option\"\n"
            << QStringLiteral("remote a.b 1194\nverb 3\npull-filter ignore \"dhcp option\"\n") + kTail;
        // Inside double quotes openvpn reads a backslash as an escape, so a Windows path is
        // written with forward slashes.
        QTest::newRow("backslashes become slashes") << "C:\\x\\y.auth"
                                                    << "client\n"
                                                    << "client\nscript-security 1\nauth-user-pass \"C:/x/y.auth\"\n";
        // An unescaped quote would end the quoted word in the middle of the path.
        QTest::newRow("quote in the path escaped") << "/h/a\"b.auth"
                                                   << "client\n"
                                                   << "client\nscript-security 1\nauth-user-pass \"/h/a\\\"b.auth\"\n";
    }
    void configText()
    {
        QFETCH(QString, authPath);
        QFETCH(QString, config);
        QFETCH(QString, text);
        const BuiltConfig built = buildConfig(authPath, config);
        // Comparing with an empty string, rather than testing for emptiness, makes a failure print
        // the reason for the refusal.
        QCOMPARE(built.refused, QString());
        QCOMPARE(built.text, kHead + text);
        // buildConfigFile has to give the same text as buildConfig, only without the details
        // around it.
        QCOMPARE(buildConfigFile(authPath, config), kHead + text);
        // Comments and the bare auth-user-pass are taken out in some rows, yet they do not count
        // as dropped.
        QVERIFY(built.dropped.isEmpty());
    }

    // The profile the development service issues goes through whole, blocks and all.
    void issuedProfileKeepsItsEffect()
    {
        const QString ca =
            QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIBpDCCAUmgAwIBAgIUAp3I\n-----END CERTIFICATE-----");
        // The three "#" lines in front of the key are there to be removed: the expected text below
        // starts the tls-crypt block at the BEGIN line.
        const QString key =
            QStringLiteral("#\n# 2048 bit OpenVPN static key\n#\n-----BEGIN OpenVPN Static key V1-----\n"
                           "0a1b2c3d4e5f\n-----END OpenVPN Static key V1-----");
        const QString issued =
            QStringLiteral("client\ndev tun\nproto udp\nremote 10.215.0.1 1194\nnobind\n"
                           "remote-cert-tls server\nauth-user-pass\nauth-nocache\n"
                           "pull-filter ignore \"redirect-gateway\"\npull-filter ignore \"dhcp-option\"\n"
                           "verb 3\n<ca>\n%1\n</ca>\n<tls-crypt>\n%2\n</tls-crypt>\nshaper 625000\n")
                .arg(ca, key);
        // The effect is kept, not the exact text. auth-user-pass moves to the tail, the quotes
        // around single words go, and the comments in the key block are left out. nobind now
        // appears twice, once from kHead and once from the profile, which is harmless as it only
        // repeats a flag.
        QCOMPARE(
            buildConfigFile(QStringLiteral("/c/n.auth"), issued),
            kHead
                + QStringLiteral("client\ndev tun\nproto udp\nremote 10.215.0.1 1194\nnobind\nremote-cert-tls server\n"
                                 "auth-nocache\npull-filter ignore redirect-gateway\npull-filter ignore dhcp-option\n"
                                 "verb 3\n<ca>\n%1\n</ca>\n<tls-crypt>\n-----BEGIN OpenVPN Static key V1-----\n"
                                 "0a1b2c3d4e5f\n-----END OpenVPN Static key V1-----\n</tls-crypt>\nshaper 625000\n")
                      .arg(ca)
                + kTail);
        // The development placeholder: a comment with a server name in any language.
        QCOMPARE(
            buildConfig(QStringLiteral("/c/n.auth"), QStringLiteral("client\n# 香港 (hk-1): development\n")).refused,
            QString());
    }

    // Each way a profile could make root load code or run a program: every one is refused,
    // and nothing of it reaches the file.
    void hostileProfilesAreRefused_data()
    {
        // Raw bytes, because several rows need a NUL or exact byte lengths.
        QTest::addColumn<QByteArray>("profile");
        const QByteArray a255(255, 'A');
        const QByteArray pad = QByteArray(250, 'A');
        // Wraps the body in lines that are accepted elsewhere, so a refusal can only come from the
        // body. The added "verb 3" also gives the unclosed block row something to swallow.
        auto row = [](const char *name, const QByteArray &body) {
            QTest::newRow(name) << QByteArray("client\nremote 10.0.0.1 1194\n") + body + "\nverb 3\n";
        };
        // openvpn reads block data in 255-byte pieces: the piece after 255 bytes closes the block.
        row("long block line hides a directive", "<ca>\n" + a255 + "</ca>\nplugin /x.so\n</ca> x");
        // 255 bytes is the first length refused. The matching row with 254 bytes is in
        // nearMissesAreTaken_data.
        row("block line at 255", "<ca>\n" + a255 + "\n</ca>");
        row("block line at 256", "<ca>\n" + a255 + "A\n</ca>");
        // The length is that of the raw line, before blanks and comments are removed: 24 bytes of
        // text and blanks, 230 more blanks and the ";" make 255, although only two words are left
        // afterwards.
        row("line at 255", "remote-cert-tls server  " + QByteArray(230, ' ') + ";");
        row("comment line at 255", "#" + QByteArray(254, 'x'));
        // The "#" and 255 letters fill 256 bytes, so a reader that cuts there would see "plugin
        // /x.so" as a line of its own, no longer as part of the comment.
        row("comment at 256 hides a directive", "#" + QByteArray(255, 'x') + "plugin /x.so");
        // The CR counts towards the length: 1 + 253 + 1 = 255.
        row("line at 255 with a CR", "#" + QByteArray(253, 'x') + "\r");
        // What the old filter read as a one-word tag and openvpn reads as an unknown word.
        row("NUL in a tag", QByteArray("<ca") + '\0' + ">\nplugin /x.so\n</ca" + '\0' + ">");
        // QString counts U+00A0 as white space when trimming, while openvpn sees two ordinary
        // bytes. A filter built on that trimming would take this for a plain ca block and let the
        // content through.
        row("no-break space after a tag", "<ca>\xc2\xa0\nplugin /x.so\n</ca>");
        row("byte order mark before a tag", "\xef\xbb\xbf<ca>\nplugin /x.so\n</ca>");
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // in one piece, the 3 would become part of the escape.
        row("no-break space between words",
            "verb\xc2\xa0"
            "3");
        // openvpn's length check stops at a NUL: the rest of a long line is read as a line.
        row("NUL inside a long line", QByteArray("verb 3") + '\0' + pad + "plugin /x.so");
        // This row and the next two would have openvpn tolerate option names it does not know
        // instead of stopping at them.
        row("ignore-unknown-option", "ignore-unknown-option plugin-x");
        row("setenv FORWARD_COMPATIBLE", "setenv FORWARD_COMPATIBLE 1");
        row("setenv opt FORWARD_COMPATIBLE", "setenv opt setenv FORWARD_COMPATIBLE 1");
        // Controls but tab.
        for (const char c : {'\x01', '\x1b', '\x7f', '\v', '\f', '\r'})
            QTest::addRow("control 0x%02x", int(c)) << QByteArray("client\nverb 3") + c + " 4\n";
        // Every spelling of a forbidden directive.
        for (const char *line :
             {"plugin /x.so", "\"plugin\" /x.so", "'plugin' /x.so", "--plugin /x.so", "  \tplugin /x.so",
              "PLUGIN /x.so", "Plugin /x.so", "p\\lugin /x.so", "pl\"ugin\" /x.so", "setenv opt plugin /x.so",
              "setenv opt --plugin /x.so", "setenv LD_PRELOAD /x.so", "setenv DYLD_INSERT_LIBRARIES /x",
              "setenv FOO bar", "setenv opt auth-user-pass", "----plugin /x.so"})
            row(line, line);
        // Each name gets a path as its argument. ca and tls-crypt are in the list too: they are
        // accepted as inline blocks, as in issuedProfileKeepsItsEffect, but not when they point
        // root's process at a file.
        for (const char *name : {"up",
                                 "down",
                                 "route-up",
                                 "route-pre-down",
                                 "ipchange",
                                 "tls-verify",
                                 "learn-address",
                                 "client-connect",
                                 "auth-user-pass-verify",
                                 "tls-crypt-v2-verify",
                                 "iproute",
                                 "dns-updown",
                                 "engine",
                                 "providers",
                                 "pkcs11-providers",
                                 "pkcs11-id",
                                 "config",
                                 "cd",
                                 "chroot",
                                 "daemon",
                                 "log",
                                 "log-append",
                                 "syslog",
                                 "status",
                                 "writepid",
                                 "tmp-dir",
                                 "management",
                                 "management-client-user",
                                 "tls-export-cert",
                                 "replay-persist",
                                 "askpass",
                                 "dev-node",
                                 "user",
                                 "secret",
                                 "ca",
                                 "cert",
                                 "key",
                                 "tls-auth",
                                 "tls-crypt",
                                 "crl-verify",
                                 "pkcs12"})
            row(name, QByteArray(name) + " /tmp/x");
        // Level 2 lets openvpn run user-defined scripts; the tail sets level 1.
        row("script-security 2", "script-security 2");
        // Only the bare form is quietly replaced. With a file name the whole profile is refused.
        row("auth-user-pass naming a file", "auth-user-pass /etc/shadow");
        // The third argument names a file here. The keyword auto in the same place is accepted,
        // see the row "http-proxy asking".
        row("http-proxy credentials file", "http-proxy p 8080 /etc/shadow basic");
        row("socks-proxy credentials file", "socks-proxy p 1080 /etc/shadow");
        row("too many arguments", "verb 3 4");
        // Server-side and pushed-looking lines.
        row("push", "push \"plugin /x.so\"");
        row("push reply", "PUSH_REPLY,plugin /x.so");
        row("server", "server 10.8.0.0 255.255.255.0");
        // Blocks.
        row("plugin inside <connection>", "<connection>\nremote a 1194\nplugin /x.so\n</connection>");
        row("setenv opt inside <connection>", "<connection>\nremote a 1194\nsetenv opt up /x\n</connection>");
        // verb is fine at the top level, so a connection block has a narrower set of directives of
        // its own.
        row("verb inside <connection>", "<connection>\nremote a 1194\nverb 3\n</connection>");
        row("block inside <connection>", "<connection>\nremote a 1194\n<tls-auth>\nAAAA\n</tls-auth>\n</connection>");
        // The length limit holds inside a block as well: 14 bytes of directive and 250 letters
        // make 264.
        row("connection long line", "<connection>\nremote a 1194 " + QByteArray(250, 'x') + "\n</connection>");
        row("credentials block", "<auth-user-pass>\nu\np\n</auth-user-pass>");
        row("proxy credentials block", "<http-proxy-user-pass>\nu\np\n</http-proxy-user-pass>");
        row("quoted unknown tag", "\"<plugin>\"\n/x.so\n</plugin>");
        // Blanks are all that may follow a closing tag; the row "indented closing tag" shows them
        // accepted.
        row("text after a closing tag", "<ca>\nAAAA\n</ca> plugin /x.so");
        row("directive inside a key block", "<ca>\nAAAA\nplugin /x.so\n</ca>");
        // The block runs on to the end of the text, taking the final "verb 3" with it.
        row("unclosed block", "<ca>\nAAAA");
        row("unclosed quote", "verify-x509-name \"x");
        // The directive and the letters a to p are 17 words, one more than the 16 that pass in
        // nearMissesAreTaken_data.
        row("seventeen words", "remote-cert-ku a b c d e f g h i j k l m n o p");
        // Root's openvpn never listens, and never outlives the engine's 40 s limit.
        row("lport", "lport 53");
        row("bind", "bind");
        row("local address", "local 0.0.0.0");
        row("lport inside <connection>", "<connection>\nremote a 1194\nlport 53\n</connection>");
        // The client side of the same choice, tcp-client, is accepted.
        row("proto tcp-server", "proto tcp-server");
        row("proto udp server in <connection>", "<connection>\nremote a 1194\nproto tcp6-server\n</connection>");
        row("connect-timeout 300 inside <connection>",
            "<connection>\nremote a 1194\nconnect-timeout 300\n</connection>");
        // One second above the 38 that connect-timeout is allowed in nearMissesAreTaken_data, so
        // that openvpn gives up by itself before the 40 s are over.
        row("server-poll-timeout 39", "server-poll-timeout 39");
        // The whole word has to be a number; reading just the leading 10 would hide the unit.
        row("connect-timeout not a number", "connect-timeout 10s");
        row("connect-retry 300", "connect-retry 300");
        row("connect-retry-max inside <connection>", "<connection>\nremote a 1194\nconnect-retry-max 5\n</connection>");
    }
    void hostileProfilesAreRefused()
    {
        QFETCH(QByteArray, profile);
        // The profile reaches the client as JSON text; it is written out as UTF-8.
        const BuiltConfig built = buildConfig(QStringLiteral("/c/n.auth"), QString::fromUtf8(profile));
        // On failure the message shows the text that was let through.
        QVERIFY2(!built.refused.isEmpty(), qPrintable(built.text));
        // A refusal leaves no partial text. buildConfigFile reports it by an empty string alone,
        // so its callers must check for that before writing a file.
        QCOMPARE(built.text, QString());
        QCOMPARE(buildConfigFile(QStringLiteral("/c/n.auth"), QString::fromUtf8(profile)), QString());
    }

    // Just under the limits, and spellings openvpn reads as allowed directives: taken.
    void nearMissesAreTaken_data()
    {
        QTest::addColumn<QByteArray>("profile");
        // Holds just the part between kHead and kTail, which the test adds. It is empty where the
        // profile is a single comment.
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("comment line at 254") << "#" + QByteArray(253, 'x') << QByteArray();
        QTest::newRow("block line at 254") << "<ca>\n" + QByteArray(254, 'A') + "\n</ca>"
                                           << "<ca>\n" + QByteArray(254, 'A') + "\n</ca>\n";
        QTest::newRow("line at 254 with a CR") << "#" + QByteArray(252, 'x') + "\r" << QByteArray();
        QTest::newRow("tab between words") << QByteArray("verb\t3") << QByteArray("verb 3\n");
        // The prefix "setenv opt" stays in the output; what is judged is the directive behind it.
        QTest::newRow("setenv opt of an allowed directive")
            << QByteArray("setenv opt block-outside-dns") << QByteArray("setenv opt block-outside-dns\n");
        QTest::newRow("<connection> with allowed directives")
            << QByteArray("<connection>\n--remote a 1194 udp\n  nobind\n</connection>")
            << QByteArray("<connection>\nremote a 1194 udp\nnobind\n</connection>\n");
        // Blanks around block data and around the closing tag are trimmed, so the tag is still
        // recognised and the data is written without its indent.
        QTest::newRow("indented closing tag")
            << QByteArray("<ca>\n  AAAA\n  </ca>  ") << QByteArray("<ca>\nAAAA\n</ca>\n");
        QTest::newRow("sixteen words") << QByteArray("remote-cert-ku a b c d e f g h i j k l m n o")
                                       << QByteArray("remote-cert-ku a b c d e f g h i j k l m n o\n");
        // The timing limits apply inside the block and at the top level alike, hence values in
        // both places.
        QTest::newRow("timing at its bounds in <connection>")
            << QByteArray("<connection>\nremote a 1194\nconnect-timeout 38\nconnect-retry 5 60\n</connection>\n"
                          "server-poll-timeout 1")
            << QByteArray("<connection>\nremote a 1194\nconnect-timeout 38\nconnect-retry 5 60\n</connection>\n"
                          "server-poll-timeout 1\n");
        QTest::newRow("tcp-client") << QByteArray("proto tcp-client") << QByteArray("proto tcp-client\n");
        QTest::newRow("http-proxy asking")
            << QByteArray("http-proxy p 8080 auto basic") << QByteArray("http-proxy p 8080 auto basic\n");
    }
    // The appended credentials line is a line openvpn reads too: a run directory path that would
    // make it 255 bytes or longer refuses the profile instead of openvpn refusing the file.
    void credentialsLineCountsInTheLimit()
    {
        const QString prefix = QStringLiteral("auth-user-pass \"");
        // Gives a path that makes the credentials line exactly lineBytes long. The prefix has 16
        // bytes, the leading slash and the closing quote are the 2 subtracted: for 254 that is 16
        // + 1 + 236 + 1. The line break is not counted.
        const auto pathOf = [&](int lineBytes) {
            return QLatin1Char('/') + QString(lineBytes - prefix.size() - 2, QLatin1Char('a'));
        };
        const BuiltConfig longest = buildConfig(pathOf(254), QStringLiteral("client\n"));
        QVERIFY(longest.refused.isEmpty());
        // The LF in front shows that the credentials stand on a line of their own.
        QVERIFY(longest.text.endsWith(QLatin1Char('\n') + prefix + pathOf(254) + QStringLiteral("\"\n")));
        QVERIFY(!buildConfig(pathOf(255), QStringLiteral("client\n")).refused.isEmpty());
    }

    // What root's own checker accepts: a profile the writer could have written, ending in the one
    // credentials line that names root's copy.
    void rootsCheckerTakesOnlyWrittenProfiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("taken");
        // Taken from the writer itself, so writer and checker cannot drift apart unnoticed. The
        // altered rows but one start from this text.
        const QByteArray written =
            buildConfigFile(QStringLiteral("/run/0/tarvolix-a.auth"), "client\nverb 3\n").toUtf8();
        QTest::newRow("as written") << written << true;
        // The credentials line has to be the last one, whatever follows it.
        QTest::newRow("plugin appended") << written + "plugin /home/u/evil.so\n" << false;
        // replace changes the array in place, so it works on a copy and the other rows still see
        // the original.
        QTest::newRow("plugin before the credentials line")
            << QByteArray(written).replace("script-security 1\n", "plugin /home/u/evil.so\nscript-security 1\n")
            << false;
        // The checker compares the path with the one it is given, not just the form of the line.
        QTest::newRow("credentials of another file")
            << QByteArray(written).replace("/run/0/tarvolix-a.auth", "/etc/shadow") << false;
        QTest::newRow("no credentials line") << QByteArray("nobind\nclient\n") << false;
        QTest::newRow("a nested config") << QByteArray(written).prepend("config /root/secret\n") << false;
    }
    void rootsCheckerTakesOnlyWrittenProfiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, taken);
        // refusedForRoot returns the reason, so an empty result means taken.
        QCOMPARE(refusedForRoot(text, QStringLiteral("/run/0/tarvolix-a.auth")).isEmpty(), taken);
        // The program root's helper runs gives the same answer.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("c.ovpn")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        // Closing flushes the text to disk before another process reads it.
        file.close();
        // Waits for the program and returns its exit code. If it cannot be started the result is
        // negative and matches neither 0 nor 1, so the test needs that program built first.
        const int code = QProcess::execute(QStringLiteral(TARVOLIX_BINARY_DIR "/privileged/profile-check"),
                                           {file.fileName(), QStringLiteral("/run/0/tarvolix-a.auth")});
        QCOMPARE(code, taken ? 0 : 1);
    }

    void nearMissesAreTaken()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QByteArray, written);
        const BuiltConfig built = buildConfig(QStringLiteral("/c/n.auth"), QString::fromLatin1(profile));
        QCOMPARE(built.refused, QString());
        QCOMPARE(built.text, kHead + QString::fromLatin1(written) + kTail);
    }
};

// Provides a main without a GUI, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOpenVpnConfig)
#include "tst_openvpn_config.moc"
