/*
 * Pins the English and Chinese text tables, checking that both hold the same keys, that exact
 * wording survives, and that placeholders and plural forms are filled as expected. Most tests
 * build an AppLocalizations for a language and read it directly. The locale test instead goes
 * through the shared MyAppState, which has to start in Chinese and is put back to it. The last
 * test scans the QML and C++ sources for keys that the compiler does not check.
 */
#include "l10n/my_app_state.h"
#include "l10n/app_localizations.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

class TestAppLocalizations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tablesHoldTheSameKeys()
    {
        const QStringList keys = AppLocalizations::keys();
        // The 226 product texts and the console's day count, then the texts added since.
        QVERIFY2(keys.size() >= 227, qPrintable(QString::number(keys.size())));
        // A set drops duplicates, so equal sizes mean that no key is listed twice.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
        const AppLocalizations en(QStringLiteral("en")), zh(QStringLiteral("zh"));
        for (const QString &k : keys) {
            // text() answers an unknown key with the key itself, so getting anything else back
            // shows that the table has a row for it.
            QVERIFY2(en.text(k) != k, qPrintable(k));
            QVERIFY2(zh.text(k) != k, qPrintable(k));
        }
    }

    void exactTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // The blank at the end belongs to the text, so trimming table entries would fail here.
        QTest::newRow("trailing blank") << "en"
                                        << "alreadyHaveAccount"
                                        << "Already have an account? ";
        QTest::newRow("full-width") << "zh"
                                    << "alreadyHaveAccount" << QString::fromUtf8("已有账户？");
        QTest::newRow("line break") << "en"
                                    << "welcomeTagline"
                                    << "Login now to access faster internet in\nmore than 120+ location";
        QTest::newRow("inner quotes") << "en"
                                      << "consoleRemoveDeviceBody"
                                      << "Remove \"{name}\" from your account? It will no longer be able to connect "
                                         "until you sign in on it again.";
        // Script and region make no difference: zh_Hant_TW reads the same Chinese row as plain zh.
        QTest::newRow("zh script locale") << "zh_Hant_TW"
                                          << "statusConnected" << QString::fromUtf8("已连接");
        // A language without a table gets the English text, not the bare key.
        QTest::newRow("other language falls back") << "fr"
                                                   << "statusConnected"
                                                   << "Connected";
        QTest::newRow("unknown key") << "zh"
                                     << "noSuchKey"
                                     << "noSuchKey";
    }
    void exactTexts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(AppLocalizations(lang).text(key), text);
    }

    // A key checked while compiling reads its own row, in the language asked for, as the
    // lookup by a key made at run time does.
    void checkedKeysReadTheirOwnRow()
    {
        const AppLocalizations en(QStringLiteral("en")), zh(QStringLiteral("zh_CN")), fr(QStringLiteral("fr"));
        QCOMPARE(en.text(u"alreadyHaveAccount"), QStringLiteral("Already have an account? "));
        QCOMPARE(zh.text(u"alreadyHaveAccount"), QString::fromUtf8("已有账户？"));
        QCOMPARE(fr.text(u"statusConnected"), QStringLiteral("Connected"));
        QCOMPARE(zh.text("consoleDaysCountOne"), zh.text(QStringLiteral("consoleDaysCountOne")));
        QCOMPARE(en.text(u"appTitle"), en.text(QStringLiteral("appTitle")));
        QCOMPARE(TextKey(u"signUp").toString(), QStringLiteral("signUp"));
    }

    void delegateSupportsOnlyEnAndZh()
    {
        // Only the language decides: Chinese in Traditional script for Taiwan counts as supported.
        QVERIFY(
            AppLocalizations::isSupported(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan)));
        QVERIFY(AppLocalizations::isSupported(QLocale(QLocale::English, QLocale::UnitedKingdom)));
        QVERIFY(!AppLocalizations::isSupported(QLocale(QLocale::French)));
    }

    void parameterisedTexts()
    {
        const AppLocalizations en(QStringLiteral("en"));
        // With 0 hours left the text changes to the minutes row instead of announcing zero hours.
        QCOMPARE(en.expirySoonBody(0), en.text("expirySoonBodyMinutes"));
        QVERIFY(en.expirySoonBody(3).startsWith("About 3 hours left."));
        QCOMPARE(en.consolePageOf(2, 7), QStringLiteral("Page 2 of 7"));
        QCOMPARE(AppLocalizations(QStringLiteral("zh")).consoleDeviceCountLabel(3), QString::fromUtf8("已登记 3 台"));
        // Only the first placeholder is replaced, so the second {country} stays in the text.
        QCOMPARE(AppLocalizations::fillFirst("{country} and {country}", "country", "Japan"),
                 QStringLiteral("Japan and {country}"));
        // Every {a} is replaced, {b} stays because it has no value, and the value for c is ignored
        // because nothing asks for it.
        QCOMPARE(AppLocalizations::fill("{a}{b}{a}", {{"a", "1"}, {"c", "x"}}), QStringLiteral("1{b}1"));
        QCOMPARE(en.consoleDaysCount(12), QStringLiteral("12 days left"));
        QCOMPARE(en.consoleDaysCount(1), QStringLiteral("1 day left"));
        // Only 1 takes the singular; 0 uses the plural form, as 12 does.
        QCOMPARE(en.consoleDaysCount(0), QStringLiteral("0 days left"));
        QCOMPARE(AppLocalizations(QStringLiteral("zh")).consoleDaysCount(1), QString::fromUtf8("剩余 1 天"));
        // The limit arrives as text, and "1" still has to select the singular.
        QCOMPARE(en.consoleDeviceLimit("1"), QStringLiteral("Up to 1 device"));
        QCOMPARE(en.consoleDeviceLimit("5"), QStringLiteral("Up to 5 devices"));
        QCOMPARE(AppLocalizations(QStringLiteral("zh")).consoleDeviceLimit("1"), QString::fromUtf8("最多 1 台设备"));
    }

    void localeSwitchesEveryText()
    {
        MyAppState *app = MyAppState::instance();
        QCOMPARE(app->locale(), QStringLiteral("zh"));
        QSignalSpy changed(app, &MyAppState::localeChanged);
        app->setLocale(QStringLiteral("en"));
        QCOMPARE(app->strings()->table().value("statusConnected").toString(), QStringLiteral("Connected"));
        app->setLocale(QStringLiteral("de")); // unsupported: ignored
        QCOMPARE(app->locale(), QStringLiteral("en"));
        app->setLocale(QStringLiteral("zh"));
        QCOMPARE(app->strings()->table().value("statusConnected").toString(), QString::fromUtf8("已连接"));
        // One signal each for en and zh; the ignored de sends none.
        QCOMPARE(changed.count(), 2);
    }

    // Every key named in QML (App.strings.x, App.text("x")) exists in the tables, and so does
    // every key that C++ hands over as a QString made from a literal (text(QStringLiteral("x")),
    // a file's own text("x") helper): a literal given straight to text() is checked by the
    // compiler (TextKey), these are not.
    void everyUsedKeyExists()
    {
        const QStringList known = AppLocalizations::keys();
        // Group 1 takes the name in App.strings.signUp, group 2 the literal in
        // text(QStringLiteral("signUp")). The lookahead leaves out method calls such as
        // strings.text(, and the \b before it stops the match from backing up to "tex" and
        // reporting that as a key.
        const QRegularExpression uses(QStringLiteral(
            R"re((?:App\.strings\.|(?<![\w/])strings\.)(\w+)\b(?!\s*\()|(?:\btext|fillFirst|App\.fill)\(\s*(?:QStringLiteral\(|QString::fromLatin1\(|QLatin1String\()?u?"(\w+)")re"));
        QStringList missing;
        for (const QString &root :
             {QStringLiteral(TARVOLIX_SOURCE_DIR "/qml"), QStringLiteral(TARVOLIX_SOURCE_DIR "/src")}) {
            QDirIterator it(root, {"*.qml", "*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QString src = QString::fromUtf8(f.readAll());
                for (auto m = uses.globalMatch(src); m.hasNext();) {
                    const auto match = m.next();
                    // Only one alternative can match at a time, and the group of the other one
                    // reads as empty.
                    const QString key = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
                    if (!known.contains(key) && !missing.contains(key))
                        missing << key + " (" + QFileInfo(f).fileName() + ")";
                }
            }
        }
        // Fails only after both trees are read, so one run names the missing keys together.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TestAppLocalizations)
#include "tst_app_localizations.moc"
