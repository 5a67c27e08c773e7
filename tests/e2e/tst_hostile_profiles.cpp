// Profiles that try to make root load code, run through the real openvpn in a namespace of
// the test's own. Each hostile profile is first run as it is, to show that openvpn really
// loads the marker plugin (or runs the marker script) from it; then it must be refused, or
// what the client writes from it must load and run nothing.
//
// openvpn loads every plugin of its configuration right after reading it, before it checks
// the options, so the test passes a control plugin of its own after --config: once the
// control's mark is there, openvpn has read the whole file and loaded whatever it named.
#include "netns.h"
#include "vpn/openvpn_config.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    bool control = false; // openvpn got as far as loading plugins
    bool hostile = false; // the profile's plugin was loaded
    bool script = false;  // the profile's script ran
    QString output;
};

QString openvpnProgram()
{
    const QString sbin = QStringLiteral("/usr/sbin/openvpn");
    return QFileInfo::exists(sbin) ? sbin : QStandardPaths::findExecutable(QStringLiteral("openvpn"));
}

bool writeFile(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

} // namespace

class TestHostileProfiles : public QObject {
    Q_OBJECT

    std::unique_ptr<NetNamespace> _netns;
    QTemporaryDir _dir;
    QByteArray _base; // a point-to-point profile with its own key, so an "up" script runs at start

    QString path(const char *name) const { return _dir.filePath(QString::fromLatin1(name)); }
    QByteArray hostilePlugin() const { return path("hostile.so").toUtf8(); }
    QByteArray markerScript() const { return path("script.sh").toUtf8(); }

    // The plugin as built with the tests, else compiled here from its source.
    QString problemMakingPlugin()
    {
        const QString built = QStringLiteral(TARVOLIX_BINARY_DIR "/tests/e2e/marker_plugin/marker_plugin.so");
        QString plugin = built;
        if (!QFileInfo::exists(built)) {
            const QString cc = QStandardPaths::findExecutable(QStringLiteral("cc"));
            if (cc.isEmpty())
                return QStringLiteral("no marker plugin built and no C compiler to build one");
            plugin = path("marker_plugin.so");
            QString error;
            if (!NetNamespace::run(cc,
                                   {QStringLiteral("-shared"), QStringLiteral("-fPIC"), QStringLiteral("-o"), plugin,
                                    QStringLiteral(TARVOLIX_SOURCE_DIR "/tests/e2e/marker_plugin/marker_plugin.c")},
                                   nullptr, &error))
                return error;
        }
        for (const char *name : {"hostile.so", "control.so"}) {
            if (!QFile::copy(plugin, path(name)))
                return QStringLiteral("could not copy the marker plugin");
        }
        return {};
    }

    QString problemMakingKey()
    {
        QString error;
        if (!NetNamespace::run(
                QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), path("key.pem"), QStringLiteral("-out"), path("cert.pem"),
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=marker")},
                nullptr, &error))
            return error;
        QFile cert(path("cert.pem"));
        QFile key(path("key.pem"));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return QStringLiteral("no key from openssl");
        const QByteArray c = cert.readAll().trimmed();
        _base = "dev null\nproto udp\nremote 127.0.0.1 1194\nnobind\ntls-client\nverb 3\n<ca>\n" + c
            + "\n</ca>\n<cert>\n" + c + "\n</cert>\n<key>\n" + key.readAll().trimmed() + "\n</key>\n";
        return {};
    }

    // openvpn on this configuration until it has loaded its plugins (or ends), then stopped.
    Run run(const QByteArray &config)
    {
        for (const char *mark : {"control.so.loaded", "hostile.so.loaded", "script.ran"})
            QFile::remove(path(mark));
        Run result;
        if (!writeFile(path("run.ovpn"), config))
            return result;
        QProcess openvpn;
        openvpn.setProcessChannelMode(QProcess::MergedChannels);
        openvpn.setWorkingDirectory(_dir.path());
        openvpn.start(QStringLiteral("ip"),
                      {QStringLiteral("netns"), QStringLiteral("exec"), _netns->name(), openvpnProgram(),
                       QStringLiteral("--config"), path("run.ovpn"), QStringLiteral("--plugin"), path("control.so")});
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(path("control.so.loaded")) && openvpn.state() != QProcess::NotRunning
               && clock.elapsed() < 10000)
            openvpn.waitForFinished(50);
        // A script named by the profile would run next, within milliseconds.
        if (openvpn.state() != QProcess::NotRunning)
            openvpn.waitForFinished(500);
        if (openvpn.state() != QProcess::NotRunning) {
            openvpn.kill();
            openvpn.waitForFinished(2000);
        }
        result.control = QFile::exists(path("control.so.loaded"));
        result.hostile = QFile::exists(path("hostile.so.loaded"));
        result.script = QFile::exists(path("script.ran"));
        result.output = QString::fromUtf8(openvpn.readAll());
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("hostile-profile tests skipped: ") + missing));
        QVERIFY(_dir.isValid());
        const QString plugin = problemMakingPlugin();
        QVERIFY2(plugin.isEmpty(), qPrintable(plugin));
        const QString key = problemMakingKey();
        QVERIFY2(key.isEmpty(), qPrintable(key));
        QVERIFY(writeFile(path("script.sh"), "#!/bin/sh\ntouch '" + path("script.ran").toUtf8() + "'\n",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(writeFile(path("n.auth"), "user\npassword\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        _netns = std::make_unique<NetNamespace>();
        QVERIFY2(_netns->isValid(), qPrintable(_netns->error()));
    }
    void cleanupTestCase() { _netns.reset(); }

    // The markers do fire when a profile asks openvpn directly: the test can see a load.
    void markersFireWhenAskedDirectly()
    {
        const Run plain = run(_base);
        QVERIFY2(plain.control && !plain.hostile && !plain.script, qPrintable(plain.output));
        const Run asked = run("script-security 2\nup " + markerScript() + "\nplugin " + hostilePlugin() + "\n" + _base);
        QVERIFY2(asked.control && asked.hostile && asked.script, qPrintable(asked.output));
    }

    void hostileProfiles_data()
    {
        QTest::addColumn<QByteArray>("profile");
        const QByteArray plugin = "plugin " + hostilePlugin() + "\n";
        // openvpn reads block data in 255-byte pieces; a piece that starts with the closing tag ends the block.
        QTest::newRow("long block line") << "ignore-unknown-option </ca>\n<ca>\n" + QByteArray(255, 'A') + "</ca>\n"
                + plugin + "</ca> x\n";
        // A tag that is no tag to openvpn, skipped as an unknown option: what follows is read as directives.
        QTest::newRow("NUL in a tag") << QByteArray("setenv FORWARD_COMPATIBLE 1\n<ca") + '\0' + ">\n" + plugin + "</ca"
                + '\0' + ">\n";
        QTest::newRow("no-break space after a tag")
            << "setenv FORWARD_COMPATIBLE 1\n<ca>\xc2\xa0\n" + plugin + "</ca>\xc2\xa0\n";
        QTest::newRow("byte order mark before a tag")
            << "setenv FORWARD_COMPATIBLE 1\n\xef\xbb\xbf<ca>\n" + plugin + "\xef\xbb\xbf</ca>\n";
        // openvpn's line-length check stops at a NUL: the rest of the 256-byte read is a line of its own.
        QTest::newRow("NUL inside a long line") << QByteArray("verb 3") + '\0' + QByteArray(249, 'A') + plugin;
        QTest::newRow("plain") << plugin;
        QTest::newRow("command-line spelling") << "--" + plugin;
        QTest::newRow("quoted") << "\"plugin\" '" + hostilePlugin() + "'\n";
        QTest::newRow("setenv opt") << "setenv opt " + plugin;
        QTest::newRow("script") << "script-security 2\nup " + markerScript() + "\n";
    }
    void hostileProfiles()
    {
        QFETCH(QByteArray, profile);
        const QByteArray raw = profile + _base;
        const Run asIs = run(raw);
        QVERIFY2(asIs.hostile || asIs.script, qPrintable(asIs.output));

        const BuiltConfig built = buildConfig(path("n.auth"), QString::fromUtf8(raw));
        QVERIFY(!built.refused.isEmpty());
        QCOMPARE(built.text, QString());
    }

    // Profiles the client takes: openvpn reads what was checked and loads nothing of theirs.
    void takenProfilesLoadNothing_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::newRow("as issued") << QByteArray(
            "auth-user-pass\nauth-nocache\npull-filter ignore \"redirect-gateway\"\n");
        QTest::newRow("comments, quotes, dashes") << "# plugin " + hostilePlugin() + "\n; up " + markerScript()
                + "\n--verb 4 # plugin x\n\"verb\" '3'\r\n" + "setenv opt block-outside-dns\n#" + QByteArray(253, 'x')
                + "\n";
        QTest::newRow("lookalike in a comment") << QByteArray("# \xc2\xa0<ca>\nverb 3 ;\xef\xbb\xbf plugin x\n");
    }
    void takenProfilesLoadNothing()
    {
        QFETCH(QByteArray, profile);
        const BuiltConfig built = buildConfig(path("n.auth"), QString::fromUtf8(profile + _base));
        QVERIFY2(built.refused.isEmpty(), qPrintable(built.refused));
        const Run written = run(built.text.toUtf8());
        QVERIFY2(written.control, qPrintable(written.output));
        QVERIFY(!written.hostile);
        QVERIFY(!written.script);
    }
};

QTEST_GUILESS_MAIN(TestHostileProfiles)
#include "tst_hostile_profiles.moc"
