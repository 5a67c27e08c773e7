/*
 * Feeds raw lines and whole profiles to the OpenVPN profile reader and writer and compares what
 * comes back. The checks go from small to large: one line split into words, one quoted word read
 * back, a whole profile read, written and read again, then the entries made from blocks. The
 * functions that can refuse their input return the reason as a string, so an empty string means
 * accepted and any text means refused. The tests share no state: each works on its own data and
 * can run alone.
 */
#include "vpn/openvpn_profile.h"

#include <QTest>

class TestOpenVpnProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The words of a line exactly as openvpn's line parser splits them.
    void words_data()
    {
        // The words column is what the list holds after the call, on refusal too, so rows with
        // taken false still name the words finished before the fault.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("taken");
        QTest::newRow("blanks") << QByteArray("  remote  a.b \t 1194 ") << QStringList{"remote", "a.b", "1194"} << true;
        QTest::newRow("double quotes") << QByteArray("up \"/bin/my script\" x")
                                       << QStringList{"up", "/bin/my script", "x"} << true;
        QTest::newRow("single quotes keep backslash") << QByteArray("up '/a\\b'") << QStringList{"up", "/a\\b"} << true;
        QTest::newRow("escaped blank, quote, backslash")
            << QByteArray("a\\ b \\\"c \"d\\\\e\\\"\"") << QStringList{"a b", "\"c", "d\\e\""} << true;
        // A closing quote ends the word by itself, so x starts a second word with no blank
        // between. In the next row the quote comes after the word has begun and is an ordinary
        // character.
        QTest::newRow("word right after a closing quote") << QByteArray("\"up\"x") << QStringList{"up", "x"} << true;
        QTest::newRow("quote inside a bare word") << QByteArray("pl\"ugin\"") << QStringList{"pl\"ugin\""} << true;
        QTest::newRow("empty quoted word")
            << QByteArray("pull-filter ignore \"\"") << QStringList{"pull-filter", "ignore", ""} << true;
        QTest::newRow("comment #") << QByteArray("  # up x") << QStringList{} << true;
        QTest::newRow("comment ;") << QByteArray("; up x") << QStringList{} << true;
        QTest::newRow("comment after words") << QByteArray("verb 3 #up") << QStringList{"verb", "3"} << true;
        // The backslash does not protect a # that would begin a word: the rest is still a comment.
        // A word such as "#hash" therefore needs another form of quoting to be read back, which
        // quotedWordsReadBack checks.
        QTest::newRow("escaped # still a comment") << QByteArray("verb 3 \\#up") << QStringList{"verb", "3"} << true;
        QTest::newRow("# inside a word") << QByteArray("a#b") << QStringList{"a#b"} << true;
        QTest::newRow("non-ASCII in a comment")
            << QByteArray("verb 3 # \xe9\xa6\x99") << QStringList{"verb", "3"} << true;
        // No word has begun here, so the lone backslash adds nothing and the line is accepted.
        // Right behind the 3, as in "verb 3\", it leaves an escape open inside a word and the line
        // is refused.
        QTest::newRow("backslash at the end after a blank")
            << QByteArray("verb 3 \\") << QStringList{"verb", "3"} << true;
        // openvpn stops on these: so do we.
        QTest::newRow("backslash before a letter") << QByteArray("u\\p") << QStringList{} << false;
        // The word being read when the line fails is not delivered: 3 is lost and only verb,
        // already complete, stays in the list.
        QTest::newRow("backslash ends a word") << QByteArray("verb 3\\") << QStringList{"verb"} << false;
        QTest::newRow("unclosed double quote") << QByteArray("up \"x") << QStringList{"up"} << false;
        QTest::newRow("unclosed single quote") << QByteArray("up 'x") << QStringList{"up"} << false;
        // The literal is split because a hex escape takes every hex digit that follows it, so the
        // 3 would otherwise join \xa0. The two bytes are a UTF-8 no-break space, which does not
        // separate words. Outside a comment such bytes refuse the line.
        QTest::newRow("non-ASCII word") << QByteArray("verb\xc2\xa0"
                                                      "3")
                                        << QStringList{} << false;
        // openvpn reads sixteen words of a line; a seventeenth it would silently drop.
        QTest::newRow("sixteen words") << QByteArray("a b c d e f g h i j k l m n o p")
                                       << QStringList{"a", "b", "c", "d", "e", "f", "g", "h",
                                                      "i", "j", "k", "l", "m", "n", "o", "p"}
                                       << true;
        // The line is refused, yet the list holds all seventeen words, the one over the limit
        // included.
        QTest::newRow("seventeen words") << QByteArray("a b c d e f g h i j k l m n o p q")
                                         << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                                        "j", "k", "l", "m", "n", "o", "p", "q"}
                                         << false;
    }
    void words()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, words);
        QFETCH(bool, taken);
        QStringList read;
        const QString error = openVpnWords(line, &read);
        QCOMPARE(error.isEmpty(), taken);
        // Compared for refused lines as well, which pins down the partial list.
        QCOMPARE(read, words);
    }

    // Every word the writer quotes is read back as itself.
    void quotedWordsReadBack_data()
    {
        QTest::addColumn<QString>("word");
        // The last word is four characters long: a backslash, a quote and two backslashes. It
        // shows that escapes are neither doubled nor lost when they stand side by side.
        for (const char *word : {"plain-1.2:3/4", "", "two words", "a\"b", "back\\slash", "#hash", ";semi", "'single'",
                                 "tab\there", "<ca>", "\\\"\\\\"})
            QTest::newRow(word) << QString::fromLatin1(word);
    }
    void quotedWordsReadBack()
    {
        QFETCH(QString, word);
        QStringList read;
        // The leading x makes the expected list two words long, so an empty word has to come back
        // as an empty second item and cannot just vanish.
        QCOMPARE(openVpnWords("x " + quoteOpenVpnWord(word), &read), QString());
        QCOMPARE(read, (QStringList{"x", word}));
    }

    // A profile that is read, written and read again gives the same model, and the written
    // text is a fixed point of the writer.
    void goodProfilesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::newRow("issued") << QByteArray(
            "client\r\ndev tun\r\nproto udp\r\nremote 10.0.0.1 1194\r\nauth-user-pass\r\n"
            "pull-filter ignore \"redirect-gateway\"\r\n<ca>\r\n-----BEGIN CERTIFICATE-----\r\n"
            "MIIBpDCCAUmg+/=\r\n-----END CERTIFICATE-----\r\n</ca>\r\n");
        // The second block spells its option with leading dashes and single quotes, and the
        // profile ends in a comment. The writer need not keep such spelling, only the model.
        QTest::newRow("connection blocks")
            << QByteArray("<connection>\nremote a 1194 udp\n</connection>\n<connection>\n  --remote 'b c' 443 tcp\n"
                          "http-proxy p 8080\n</connection>\nverb 4 ; comment\n");
        QTest::newRow("quoting") << QByteArray(
            "verify-x509-name \"C=US, O=\\\"x\\\"\" subject\nsetenv opt dhcp-option DNS 1.1.1.1\n"
            "pull-filter accept ''\n");
        QTest::newRow("fingerprints") << QByteArray("<peer-fingerprint>\nAB:CD:EF\n# note\n\n</peer-fingerprint>\n");
    }
    void goodProfilesRoundTrip()
    {
        QFETCH(QByteArray, profile);
        const OpenVpnProfileRead first = readOpenVpnProfile(profile);
        QCOMPARE(first.refused, QString());
        QVERIFY(!first.entries.isEmpty());
        // Entries that come from an accepted profile must also pass the separate check on single
        // entries, which again answers with an empty string.
        for (const OpenVpnEntry &entry : first.entries)
            QCOMPARE(unsafeOpenVpnEntry(entry), QString());
        const QByteArray written = writeOpenVpnProfile(first.entries);
        const OpenVpnProfileRead second = readOpenVpnProfile(written);
        QCOMPARE(second.refused, QString());
        // The models are compared, not the text with the input, since line ends, quotes and
        // comments may differ. The next check then compares text with text: writing what was read
        // from written must give written again.
        QVERIFY(sameOpenVpnEntries(second.entries, first.entries));
        QCOMPARE(writeOpenVpnProfile(second.entries), written);
    }

    // Of the five lines in the key block, the two comment lines are dropped and the blanks around
    // 0a1b are trimmed, leaving three. A connection block is not kept as lines: its content is
    // parsed into nested entries.
    void modelOfBlocks()
    {
        const OpenVpnProfileRead read =
            readOpenVpnProfile("<tls-crypt>\n#\n# key\n-----BEGIN OpenVPN Static key V1-----\n"
                               " 0a1b \n-----END OpenVPN Static key V1-----\n</tls-crypt>\n"
                               "<connection>\nremote a\n</connection>\n");
        QCOMPARE(read.refused, QString());
        // The remote inside the connection block must not show up as a third entry at the top
        // level.
        QCOMPARE(read.entries.size(), 2);
        QCOMPARE(read.entries.at(0).kind, OpenVpnEntry::Kind::inlineBlock);
        QCOMPARE(read.entries.at(0).lines,
                 (QStringList{"-----BEGIN OpenVPN Static key V1-----", "0a1b", "-----END OpenVPN Static key V1-----"}));
        QCOMPARE(read.entries.at(1).kind, OpenVpnEntry::Kind::connection);
        QCOMPARE(read.entries.at(1).entries.size(), 1);
        QCOMPARE(read.entries.at(1).entries.first().words, (QStringList{"remote", "a"}));
    }
};

QTEST_GUILESS_MAIN(TestOpenVpnProfile)
#include "tst_openvpn_profile.moc"
