// The tvx-cli binary as a user runs it: one process per command against the devserver, the
// session carried between them by the file store (private HOME and config folder, no D-Bus).
#include "devserver_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {
// TARVOLIX_BINARY_DIR comes from the build as a string literal and is joined to the rest at
// compile time; initTestCase() stops the run when nothing executable lies at this path.
const QString kBinary = QStringLiteral(TARVOLIX_BINARY_DIR "/tools/tvx-cli/tvx-cli");
// Several tests register this same address and expect exit code 0, so they depend on init()
// resetting the server between them.
const QString kEmail = QStringLiteral("new@tarvolix.test");
const QString kPassword = QStringLiteral("new-password-1");
// Limits both a whole command in finish() and the wait for the payment page's address in the
// buying test.
constexpr int kRunLimitMs = 60000;
} // namespace

// The outcome of one finished process. A code of -1 stands for a process that crashed or had to be
// killed, so it matches neither success (0) nor a refusal (1 or 2).
struct CliRun {
    int code = -1;
    QString out;
    QString err;

    // The JSON record on stdout (after any line meant for the user).
    [[nodiscard]] QJsonObject json() const
    {
        // Skips to the first brace, so "Open the payment page: ..." followed by {"status":"paid"}
        // parses as the record alone. Output without valid JSON gives an empty object, which fails
        // the caller's comparison.
        return QJsonDocument::fromJson(out.mid(out.indexOf(u'{')).toUtf8()).object();
    }
    // What the command said last on stderr: its refusal, after any log lines.
    [[nodiscard]] QString said() const { return err.trimmed().split(u'\n').last(); }
};

// Each test slot plays one user: start() launches a command, finish() collects its result, and
// cli() and ok() join the two. Commands of one test share _home, where the session file lies, and
// the state of _server; init() renews both, so no test may count on what an earlier one left.
class TestCliDriver : public QObject {
    Q_OBJECT

    DevServer _server;
    // Held by pointer so that init() can replace it: destroying the old QTemporaryDir deletes its
    // folder, and the stored session with it.
    std::unique_ptr<QTemporaryDir> _home;
    QNetworkAccessManager _browser;

    // Launches the command without waiting for it, which lets the buying test act while it still
    // runs. The server options and the key go before the command's own arguments.
    void start(QProcess &process, const QStringList &args, bool viaResolver = false)
    {
        // Begins with the test's own environment, so variables not overridden below still reach
        // the command.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), _home->path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _home->path());
        env.insert(QStringLiteral("TVX_CONFIG_DIR"), _home->filePath(QStringLiteral("config")));
        // No session bus: the session goes to the owner-only file.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/tarvolix-test-bus"));
        // libdbus can find or launch a session bus through the X display, so that way is closed as
        // well.
        env.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(env);
        // With --site the command finds the control plane itself by way of the download site; with
        // --url it is told the address and skips that search.
        const QStringList where = viaResolver ? QStringList{QStringLiteral("--site"), _server.siteUrl()}
                                              : QStringList{QStringLiteral("--url"), _server.directUrl()};
        process.start(kBinary, where + QStringList{QStringLiteral("--key"), _server.anonKey()} + args);
    }

    // Waits for a process from start() and takes the output not read so far; a caller that has
    // already read some must put it back in front itself.
    static CliRun finish(QProcess &process)
    {
        // Also false when the process had already ended before the call; kill() then has nothing
        // to do.
        if (!process.waitForFinished(kRunLimitMs))
            process.kill();
        // kill() only sends the signal. This wait lets QProcess notice the end, so that the exit
        // status read next is the final one.
        process.waitForFinished(5000);
        CliRun run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
        return run;
    }

    // Runs one command to its end and hands back any outcome without failing the test, so refusals
    // can be examined too.
    CliRun cli(const QStringList &args, bool viaResolver = false)
    {
        QProcess process;
        start(process, args, viaResolver);
        return finish(process);
    }

    // Succeeds or fails the test with what the command said.
    QJsonObject ok(const QStringList &args)
    {
        const CliRun run = cli(args);
        if (run.code != 0)
            qWarning().noquote() << "tvx-cli" << args.join(u' ') << "exited" << run.code << "—" << run.err;
        // A failing QCOMPARE in here would only return from this helper. The marker object instead
        // makes the caller's check fail: {"failed":true} never equals {"ok":true}, and looking up
        // another key in it gives an undefined value.
        return run.code == 0 ? run.json() : QJsonObject{{"failed", true}};
    }

    // The browser's part at the payment page: load it and submit its Pay form. Answers the status.
    int payAt(const QUrl &page)
    {
        const QString html = QString::fromUtf8(completed(_browser.get(QNetworkRequest(page)))->readAll());
        const QRegularExpressionMatch form =
            QRegularExpression(QStringLiteral("<form method=\"post\" action=\"([^\"]*/pay)\"")).match(html);
        // 0 is no HTTP status, so a page without a Pay form cannot pass for an answer.
        if (!form.hasMatch())
            return 0;
        // The form's action may be relative: /pay/TV1/pay is completed with the scheme, host and
        // port of the page.
        QNetworkRequest post(page.resolved(QUrl(form.captured(1))));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        // The status is read after any redirect the network manager follows, and toInt() turns a
        // missing one into 0.
        return completed(_browser.post(post, QByteArray("action=pay")))
            ->attribute(QNetworkRequest::HttpStatusCodeAttribute)
            .toInt();
    }

    // Takes ownership of the reply and waits up to 10 seconds for it. It hands the reply back even
    // when time runs out, so callers must judge by the content or status they find.
    static std::unique_ptr<QNetworkReply> completed(QNetworkReply *reply)
    {
        std::unique_ptr<QNetworkReply> owned(reply);
        // The spy's wait() runs the event loop, which the network manager needs to make progress.
        // A reply that is already finished would not signal again, hence the check before waiting.
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(10000);
        return owned;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(kBinary).isExecutable(), qPrintable(kBinary + " is missing: build the tvx-cli target"));
        QVERIFY(_server.isReady());
    }

    // Qt Test calls this before each test function and before each data row of refusals().
    void init()
    {
        _server.reset();
        _home = std::make_unique<QTemporaryDir>();
    }

    void newAccountSignsInAndGetsAProfile()
    {
        // Reached where the app would connect: the download site's list, probed.
        const CliRun signUp = cli({"register", kEmail, "Newbie", kPassword}, true);
        QCOMPARE(signUp.code, 0);
        // The log line proves that the address was found by way of the site and not taken from an
        // option.
        QVERIFY2(signUp.err.contains("control plane at " + _server.siteUrl() + "/api (probed)"),
                 qPrintable(signUp.err));
        // The whole object is compared, so an additional field in the record would fail here too.
        QCOMPARE(signUp.json(), (QJsonObject{{"email", kEmail}, {"name", "Newbie"}}));
        QVERIFY(!QDir(_home->filePath("config")).isEmpty()); // the session went to the owner-only file
        QVERIFY(!signUp.out.contains("token", Qt::CaseInsensitive));

        QCOMPARE(ok({"logout"}), (QJsonObject{{"ok", true}}));
        QCOMPARE(cli({"whoami"}).said(), QString("Not signed in."));
        QCOMPARE(ok({"login", kEmail, kPassword}).value("name"), QJsonValue("Newbie"));
        QCOMPARE(ok({"whoami"}).value("email"), QJsonValue(kEmail));

        QStringList ids;
        for (const QJsonValue &server : ok({"servers"}).value("servers").toArray())
            ids << server.toObject().value("id").toString();
        QVERIFY2(ids.contains("hk-1") && ids.contains("us-nyc-1"), qPrintable(ids.join(u',')));

        const QString profilePath = _home->filePath("hk-1.ovpn");
        const CliRun issued = cli({"issue", "hk-1", profilePath});
        QCOMPARE(issued.code, 0);
        QCOMPARE(issued.json().value("serverId"), QJsonValue("hk-1"));
        QFile profile(profilePath);
        QVERIFY(profile.open(QIODevice::ReadOnly));
        const QString config = QString::fromUtf8(profile.readAll());
        QVERIFY(config.contains("remote "));
        // Counts newline characters: a profile of three lines, each ended by a newline, must be
        // reported as 3.
        QCOMPARE(issued.json().value("configLines").toInt(), int(config.count(u'\n')));
        QVERIFY(!issued.out.contains("remote ")); // the profile itself only in the file
        QVERIFY(
            !(profile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))); // it holds the VPN password

        // Registering, signing in again and issuing a profile must leave a single device, not one
        // for each sign-in.
        const QJsonArray devices = ok({"devices"}).value("devices").toArray();
        QCOMPARE(devices.size(), 1);
        const QString deviceId = devices.first().toObject().value("device_id").toString();
        // Nine is eight characters of the id plus the ellipsis, which counts as one.
        QVERIFY2(deviceId.size() == 9 && deviceId.endsWith(u'…'), qPrintable(deviceId)); // never shown whole
    }

    void buyingAPlanThroughTheCheckoutPage()
    {
        QCOMPARE(cli({"register", kEmail, "Buyer", kPassword}).code, 0);
        QStringList plans;
        for (const QJsonValue &plan : ok({"plans"}).value("plans").toArray())
            plans << plan.toObject().value("id").toString();
        QCOMPARE(plans, (QStringList{"free", "basic-monthly", "pro-quarterly", "ultimate-yearly"}));
        const QJsonObject before = ok({"subscription"});
        // The key must be present with a null value; a missing key would be undefined, for which
        // isNull() is false.
        QVERIFY(before.value("subscription").isNull());
        QVERIFY(!before.value("entitlementEndsAt").toString().isEmpty()); // the new account's free time

        // The command keeps running until the order is paid, so it can't go through cli(): its
        // output has to be read and the page paid in the meantime.
        QProcess buy;
        start(buy, {"buy", "basic-monthly"});
        QString printed;
        // The newline belongs to the pattern because a read may end in the middle of the address;
        // only a complete line matches.
        const QRegularExpression pageLine(QStringLiteral("Open the payment page: (\\S+)\n"));
        QDeadlineTimer deadline(kRunLimitMs);
        // Ends when the address is there, the time is up or the command has quit. Each read waits
        // at most a second, so the other two conditions are checked regularly.
        while (!pageLine.match(printed).hasMatch() && !deadline.hasExpired() && buy.state() != QProcess::NotRunning) {
            buy.waitForReadyRead(1000);
            printed += QString::fromUtf8(buy.readAllStandardOutput());
        }
        // Without a match the capture is empty, and the next check fails showing what was printed.
        const QUrl page(pageLine.match(printed).captured(1));
        QVERIFY2(page.path().startsWith("/pay/TV"), qPrintable(printed));
        QCOMPARE(payAt(page), 200); // the form answers 303 back to the page
        CliRun bought = finish(buy);
        // finish() returns only the output that came after the loop, so the part read earlier is
        // put back in front before the record is parsed.
        bought.out.prepend(printed);
        QCOMPARE(bought.code, 0);
        QCOMPARE(bought.json(), (QJsonObject{{"status", "paid"}}));

        const QJsonObject now = ok({"subscription"}).value("subscription").toObject();
        QCOMPARE(now.value("plan_id"), QJsonValue("basic-monthly"));
        QCOMPARE(now.value("plan_name"), QJsonValue("Basic Monthly"));

        const QJsonObject orders = ok({"orders"});
        QCOMPARE(orders.value("total"), QJsonValue(1));
        const QJsonObject order = orders.value("orders").toArray().first().toObject();
        // The last part of the path is the order number: /pay/TV1 gives TV1.
        QCOMPARE(order.value("out_trade_no").toString(), page.path().section(u'/', -1));
        QCOMPARE(order.value("status"), QJsonValue("paid"));

        // Paying enabled the proxy subscription; its link holds a token and is shown only on request.
        const CliRun proxy = cli({"proxy"});
        QCOMPARE(proxy.json().value("available"), QJsonValue(true));
        QVERIFY(!proxy.out.contains("/sub/"));
        QVERIFY(ok({"proxy", "--show-link"}).value("url").toString().contains("/sub/"));
    }

    void devicesAndOrdersOfAnAccountInUse()
    {
        QCOMPARE(cli({"login", "demo@tarvolix.test", "demo-password-1"}).code, 0);
        const QJsonArray devices = ok({"devices"}).value("devices").toArray();
        QCOMPARE(devices.size(), 3);
        const QString removed = devices.first().toObject().value("id").toString();
        QCOMPARE(ok({"remove-device", removed}), (QJsonObject{{"ok", true}}));
        QCOMPARE(ok({"devices"}).value("devices").toArray().size(), 2);

        const QJsonObject first = ok({"orders"});
        // 25 orders in pages of 20: the first page holds 20 and the second the other 5, while the
        // total stays 25 on both.
        QCOMPARE(first.value("orders").toArray().size(), 20);
        QCOMPARE(first.value("total"), QJsonValue(25));
        const QJsonObject second = ok({"orders", "2"});
        QCOMPARE(second.value("orders").toArray().size(), 5);
        QCOMPARE(second.value("total"), QJsonValue(25));
        // Pages count from 1, so 0 is refused as a command-line error.
        QCOMPARE(cli({"orders", "0"}).code, 2);
    }

    void accountChanges()
    {
        QCOMPARE(cli({"register", kEmail, "Newbie", kPassword}).code, 0);
        QCOMPARE(ok({"nickname", "Neo"}), (QJsonObject{{"ok", true}}));
        QCOMPARE(ok({"whoami"}).value("name"), QJsonValue("Neo"));

        QCOMPARE(ok({"email", "moved@tarvolix.test"}), (QJsonObject{{"ok", true}, {"pending", true}}));
        QCOMPARE(ok({"whoami"}).value("email"), QJsonValue(kEmail)); // until the mailed link is opened
        const QJsonArray mails = _server.outbox();
        // Searches all mails, as the outbox may hold others besides this one.
        QVERIFY(std::any_of(mails.begin(), mails.end(), [](const QJsonValue &m) {
            return m.toObject().value("kind") == QJsonValue("email_change")
                && m.toObject().value("to") == QJsonValue("moved@tarvolix.test");
        }));

        // The refused attempt must leave the old password in force, which the next command relies
        // on.
        QCOMPARE(cli({"password", "not-my-password", "newer-password-1"}).said(),
                 QString("Current password is incorrect."));
        QCOMPARE(ok({"password", kPassword, "newer-password-1"}), (QJsonObject{{"ok", true}}));
        QCOMPARE(ok({"logout"}), (QJsonObject{{"ok", true}}));
        QCOMPARE(cli({"login", kEmail, kPassword}).said(), QString("Invalid login credentials"));
        QCOMPARE(ok({"login", kEmail, "newer-password-1"}).value("name"), QJsonValue("Neo"));
        QCOMPARE(ok({"logout"}), (QJsonObject{{"ok", true}}));
        QCOMPARE(cli({"whoami"}).said(), QString("Not signed in."));
    }

    // What the services answer reaches the user as it is, with exit code 1 (2: the command line).
    void refusals_data()
    {
        // Empty runs the command without a session; otherwise it is the name from which refusals()
        // builds the demo account's address and password.
        QTest::addColumn<QString>("signedInAs");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("code");
        QTest::newRow("wrong password") << "" << QStringList{"login", "demo@tarvolix.test", "wrong-password-1"}
                                        << "Invalid login credentials" << 1;
        QTest::newRow("premium server as free user")
            << "free" << QStringList{"issue", "us-nyc-1"} << "ConfigFailure(premiumNodeRequired, " << 1;
        QTest::newRow("no session: profile")
            << "" << QStringList{"issue", "hk-1"} << "ConfigFailure(notAuthenticated, Please sign in again.)" << 1;
        QTest::newRow("no session: devices") << "" << QStringList{"devices"} << "not_signed_in" << 1;
        QTest::newRow("no session: buy") << "" << QStringList{"buy", "basic-monthly"} << "Not logged in" << 1;
        QTest::newRow("free plan needs no checkout")
            << "free" << QStringList{"buy", "free"} << "Edge Function returned a non-2xx status code (400)" << 1;
        // 21 characters, one more than the limit.
        QTest::newRow("nickname too long")
            << "free" << QStringList{"nickname", QString(21, u'x')} << "Nickname must be 20 characters or fewer." << 1;
        QTest::newRow("bad page") << "" << QStringList{"orders", "x"}
                                  << "tvx-cli: PAGE must be a whole number from 1, not \"x\"" << 2;
    }
    void refusals()
    {
        QFETCH(QString, signedInAs);
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QFETCH(int, code);
        if (!signedInAs.isEmpty())
            QCOMPARE(cli({"login", signedInAs + "@tarvolix.test", signedInAs + "-password-1"}).code, 0);
        const CliRun run = cli(args);
        // Compares only the beginning, so a row may leave out the changing end of a message, as
        // the premium server row does.
        QVERIFY2(run.said().startsWith(said), qPrintable(run.err));
        QCOMPARE(run.code, code);
        QVERIFY(run.out.isEmpty());
    }
};

// Runs the slots under a QCoreApplication, without a display. The .moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliDriver)
#include "tst_cli_driver.moc"
