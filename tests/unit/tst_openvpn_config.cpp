#include "utilities/openvpn_config.h"

#include <QTest>

namespace {

OpenVpnProfile profileWithId(const QString &id)
{
    return OpenVpnProfile(id, QString(), QStringLiteral("u"), QStringLiteral("p"));
}

const QString kTail = QStringLiteral("script-security 1\nauth-user-pass \"/c/n.auth\"\n");

} // namespace

class TestOpenVpnConfig : public QObject {
    Q_OBJECT

private slots:
    void connectionNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("blank and slash") << "hk 01/udp" << "tarvolix-hk_01_udp";
        QTest::newRow("allowed characters") << "A-z.9_x" << "tarvolix-A-z.9_x";
        QTest::newRow("non-ASCII one each") << QStringLiteral("香港ü😀") << "tarvolix-____";
        QTest::newRow("empty id") << "" << "tarvolix-";
        QTest::newRow("100 characters cut to 80") << QString(100, QLatin1Char('a')) << QStringLiteral("tarvolix-") + QString(71, QLatin1Char('a'));
    }
    void connectionNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(configNameFor(profileWithId(id)), name);
    }

    void authFileKeepsBlanks()
    {
        QCOMPARE(buildAuthFile(QStringLiteral(" user "), QStringLiteral("p w ")), QStringLiteral(" user \np w \n"));
    }

    void configText_data()
    {
        QTest::addColumn<QString>("authPath");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("text");
        QTest::newRow("bare directive removed, ends with LF")
            << "/c/n.auth" << "client\n  auth-user-pass  \nverb 3\n" << QStringLiteral("client\nverb 3\n") + kTail;
        QTest::newRow("no final LF gets exactly one") << "/c/n.auth" << "client\nverb 3" << QStringLiteral("client\nverb 3\n") + kTail;
        QTest::newRow("directive with a file stays")
            << "/c/n.auth" << "auth-user-pass creds.txt\n" << QStringLiteral("auth-user-pass creds.txt\n") + kTail;
        QTest::newRow("empty config") << "/c/n.auth" << "" << QStringLiteral("\n") + kTail;
        QTest::newRow("carriage returns kept") << "/c/n.auth" << "client\r\nauth-user-pass\r\nverb 3\r\n"
                                               << QStringLiteral("client\r\nverb 3\r\n") + kTail;
        QTest::newRow("backslashes become slashes")
            << "C:\\x\\y.auth" << "client\n" << "client\nscript-security 1\nauth-user-pass \"C:/x/y.auth\"\n";
    }
    void configText()
    {
        QFETCH(QString, authPath);
        QFETCH(QString, config);
        QFETCH(QString, text);
        QCOMPARE(buildConfigFile(authPath, config), text);
        QVERIFY(buildConfig(authPath, config).dropped.isEmpty());
    }

    void words_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("blanks") << "  remote  a.b   1194 " << QStringList{"remote", "a.b", "1194"};
        QTest::newRow("double quotes") << "up \"/bin/my script\" x" << QStringList{"up", "/bin/my script", "x"};
        QTest::newRow("single quotes keep backslash") << "up '/a\\b'" << QStringList{"up", "/a\\b"};
        QTest::newRow("backslash escapes") << "u\\p a\\ b" << QStringList{"up", "a b"};
        QTest::newRow("quoted directive") << "\"up\" x" << QStringList{"up", "x"};
        QTest::newRow("comment #") << "  # up x" << QStringList{};
        QTest::newRow("comment ;") << "; up x" << QStringList{};
        QTest::newRow("comment after words") << "verb 3 # up" << QStringList{"verb", "3"};
        QTest::newRow("byte order mark") << QStringLiteral("\uFEFFup x") << QStringList{"up", "x"};
    }
    void words()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        QCOMPARE(openVpnWords(line), words);
    }

    // Every line a profile from the network must not hand to root, and lines that look alike but are safe.
    void unsafeLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("dropped");
        const QStringList runners = {"up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify", "learn-address",
                                     "client-connect", "client-disconnect", "auth-user-pass-verify", "plugin",
                                     "script-security", "iproute", "dns-updown", "engine", "providers", "pkcs11-providers",
                                     "tls-crypt-v2-verify"};
        const QStringList files = {"log", "log-append", "syslog", "writepid", "status", "management", "config", "cd",
                                   "chroot", "daemon", "tmp-dir", "tls-export-cert", "replay-persist",
                                   "management-client-user"};
        for (const QString &name : runners + files)
            QTest::addRow("%s", qPrintable(name)) << name + QStringLiteral(" /tmp/x") << name;
        QTest::newRow("command-line spelling") << "--up /tmp/x" << "up";
        QTest::newRow("indented") << "\t  down /tmp/x" << "down";
        QTest::newRow("quoted name") << "\"up\" /tmp/x" << "up";
        QTest::newRow("escaped name") << "u\\p /tmp/x" << "up";
        QTest::newRow("upper case") << "UP /tmp/x" << "UP";
        QTest::newRow("setenv opt wraps a runner") << "setenv opt up /tmp/x" << "setenv";
        QTest::newRow("setenv LD_PRELOAD") << "setenv LD_PRELOAD /tmp/x.so" << "setenv";
        QTest::newRow("setenv DYLD_INSERT_LIBRARIES") << "setenv DYLD_INSERT_LIBRARIES /tmp/x.dylib" << "setenv";
        QTest::newRow("http-proxy with a credentials file") << "http-proxy p 8080 /etc/shadow basic" << "http-proxy";
        QTest::newRow("socks-proxy with a credentials file") << "socks-proxy p 1080 /etc/shadow" << "socks-proxy";
        QTest::newRow("safe: setenv of a plain name") << "setenv FOO bar" << "";
        QTest::newRow("safe: setenv opt of a safe option") << "setenv opt block-outside-dns" << "";
        QTest::newRow("safe: http-proxy asking the user") << "http-proxy p 8080 auto" << "";
        QTest::newRow("safe: http-proxy without credentials") << "http-proxy p 8080" << "";
        QTest::newRow("safe: commented out") << "#up /tmp/x" << "";
        QTest::newRow("safe: longer name") << "up-delay" << "";
        QTest::newRow("safe: remote") << "remote 10.0.0.1 1194" << "";
    }
    void unsafeLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, dropped);
        const QString config = QStringLiteral("client\n") + line + QStringLiteral("\nverb 3\n");
        const BuiltConfig built = buildConfig(QStringLiteral("/c/n.auth"), config);
        if (dropped.isEmpty()) {
            QVERIFY(built.dropped.isEmpty());
            QVERIFY(built.text.contains(line + QLatin1Char('\n')));
        } else {
            QCOMPARE(built.dropped, QStringList{dropped});
            QCOMPARE(built.text, QStringLiteral("client\nverb 3\n") + kTail);
        }
    }

    void connectionBlocksAreFilteredInlineDataIsNot()
    {
        const QString config = QStringLiteral(
            "client\n"
            "<connection>\n"
            "remote a 1194\n"
            "  up /tmp/evil\n"
            "route-up /tmp/evil\n"
            "</connection>\n"
            "<ca>\n"
            "up\n"
            "-----END CERTIFICATE-----\n"
            "</ca>\n"
            "script-security 2\n"
            "<connection>\n"
            "remote b 1194\n"
            "</connection>\n");
        const BuiltConfig built = buildConfig(QStringLiteral("/c/n.auth"), config);
        QCOMPARE(built.dropped, (QStringList{"up", "route-up", "script-security"}));
        QCOMPARE(built.text, QStringLiteral("client\n<connection>\nremote a 1194\n</connection>\n<ca>\nup\n"
                                            "-----END CERTIFICATE-----\n</ca>\n<connection>\nremote b 1194\n"
                                            "</connection>\n") + kTail);
    }
};

QTEST_GUILESS_MAIN(TestOpenVpnConfig)
#include "tst_openvpn_config.moc"
