// The connect screen's state and flows against the development service and the real VPN
// service, with an engine that reports the stages a test tells it to (the tunnel itself is
// covered by tst_connect_screen_tunnel).
#include "l10n/my_app_state.h"
#include "app/startup.h"
#include "backend/backend_client.h"
#include "await_task.h"
#include "screen_messages.h"
#include "private_bus.h"
#include "scripted_engine.h"
#include "test_env.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_platform.h"
#include "screens/connect/connect_screen_state.h"
#include "services/app_updater.h"
#include "services/auth_service.h"
#include "services/notification_service.h"
#include "services/subscription_service.h"
#include "services/config_service.h"
#include "vpn/vpn_service.h"

#include <QDBusConnection>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QCoroTask>
#include <QtTest>

#include <memory>

namespace {

// Resolves a key in the interface language of the moment, so it has to be called after a test has
// set its locale.
QString tr_(const QString &key)
{
    return AppLocalizations::of().text(key);
}

// The desktop's notification server, on a bus of the test's own.
class FakeNotifier : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Notify() appends one entry per call. Tests check the size to see that nothing extra was
    // announced, and init() empties the list.
    QList<QPair<QString, QString>> shown; // title, body

public Q_SLOTS:
    // QtDBus derives the D-Bus signature of the method from these parameter types, so the unnamed
    // ones are as necessary as the title and body that get recorded.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        shown.append({summary, body});
        return 7;
    }
    // In QtDBus the return value is the first output and the reference parameters follow in order,
    // so a caller receives the server name, vendor, version and specification version.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake-notifier");
    }
};

} // namespace

// Plays a user on ConnectScreenState while controlling both ends below it: faults and table
// changes on the development server decide what the backend answers, and _engine reports the
// tunnel's stages. A typical test calls open() to sign in and wait for start-up, connectTo() to
// press connect, then _engine->report() or fail(), and reads the screen's state, _messages,
// _styles and the notifications. VpnService is a singleton that outlives a screen, so init() gives
// it a fresh engine and cleanup() disposes it.
class TestConnectScreen : public QObject {
    Q_OBJECT

    TestEnv _env;
    // Serves as XDG_RUNTIME_DIR for the whole run, so it has to live as long as the test object.
    QTemporaryDir _runtime;
    PrivateBus _bus;
    FakeNotifier _notifier;
    // Initialised from _env, which therefore has to be declared before it.
    DevServer &_server = _env.startServer();
    // Declared before _screen, so that at destruction the screen goes first and the client it
    // works with goes later. cleanup() keeps the same order.
    std::unique_ptr<BackendClient> _client;
    std::shared_ptr<ScriptedEngine> _engine;
    std::unique_ptr<ConnectScreenState> _screen;
    // Filled together with _styles by recordMessages(): the text goes here and its style, "info"
    // or "error", there.
    QStringList _messages;
    QStringList _styles;
    QNetworkAccessManager _browser;
    // The answer of the reachability probe installed in init(). The probe reads it at every call,
    // so a test can change it while a screen is open.
    bool _reachable = true;

    template <typename T>
    static T run(QCoro::Task<T> task)
    {
        return awaitTask(std::move(task));
    }

    void signIn(const QString &email)
    {
        // The client stays owned here and is shared as a bare pointer, which is why cleanup()
        // withdraws the pointer before it frees the client.
        _client = _env.client(email);
        TestEnv::shareClient(_client.get());
    }

    void makeScreen()
    {
        _screen = std::make_unique<ConnectScreenState>();
        // The recorder is attached before start(), so messages from the start-up itself are caught
        // too.
        recordMessages(_screen.get(), this, _messages, &_styles);
        _screen->start();
    }

    // The screen as it appears for `email`, once its start-up has settled.
    ConnectScreenState *open(const QString &email)
    {
        signIn(email);
        makeScreen();
        // QTRY_VERIFY leaves the enclosing function with a plain return, which does not compile in
        // a function that returns a pointer. The lambda returns nothing and gives the macros a
        // place to stand.
        [&] {
            // Start-up runs several things side by side, and each has its own sign of being
            // finished: the catalog is loaded, the plan label is no longer the placeholder "…",
            // the screen follows the VPN service, and the installed version is known.
            QTRY_VERIFY(_screen->selection()->loaded());
            QTRY_VERIFY(_screen->plan()->planLabel() != QStringLiteral("…"));
            QTRY_VERIFY(ConnectScreenState::follower() == _screen.get());
            QTRY_VERIFY(!_screen->update()->installedVersion().isEmpty());
        }();
        return _screen.get();
    }

    // Gives the position that select() expects, or -1 for a server that is not listed.
    // aReloadKeepsTheSelectionWhileTheServerIsListed() uses the -1 as its check that a server has
    // gone.
    int indexOf(const QString &id) const
    {
        for (int i = 0; i < _screen->selection()->serverList().size(); ++i)
            if (_screen->selection()->serverList().at(i).id() == id)
                return i;
        return -1;
    }

    // Selects a server and presses connect. It returns while the attempt is still under way, so
    // callers wait for the engine's call list before they report a stage.
    void connectTo(const QString &id)
    {
        _screen->selection()->select(indexOf(id));
        QCOMPARE(_screen->selection()->selected()->id(), id);
        _screen->toggleConnection();
        // No event loop has run since the press, so the busy state has to be set by the press
        // itself.
        QVERIFY(_screen->isBusy());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_env.isolate());
        // The environment is changed before the bus, the notification service and the first screen
        // are set up, so what they read is the test's own.
        qputenv("XDG_RUNTIME_DIR", _runtime.path().toUtf8());
        qunsetenv("DISPLAY");
        QVERIFY(_server.isReady());
        // Update checks read their manifest from the development server's site, which is how a
        // test can publish a release of its choice.
        AppUpdater::setManifestUrlForTesting(_server.siteUrl() + QStringLiteral("/version.json"));

        QVERIFY2(_bus.problem().isEmpty(), qPrintable(_bus.problem()));
        // The private bus has to be in use before NotificationService::initialize() looks for a
        // notification server.
        _bus.use();
        // The fake gets a named connection of its own, so calls reach it over the bus like those
        // to a separate program. QtDBus keeps the connection under that name after this local
        // handle is gone.
        QDBusConnection server = QDBusConnection::connectToBus(_bus.address(), QStringLiteral("notifier"));
        QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &_notifier,
                                      QDBusConnection::ExportAllSlots));
        // The name is claimed after the object is registered, so a caller that finds the name also
        // finds the object.
        QVERIFY(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
        run(NotificationService::initialize());
        QVERIFY(NotificationService::isInitialized());
    }

    void init()
    {
        _server.reset();
        _messages.clear();
        _styles.clear();
        _reachable = true;
        ConnectScreenState::setReachabilityForTesting([this] { return _reachable; });
        _notifier.shown.clear();
        // Chinese is the starting language, which is why most expected texts below are Chinese
        // unless a test switches.
        MyAppState::instance()->setLocale(QStringLiteral("zh"));
        _engine = std::make_shared<ScriptedEngine>();
        // The factory holds its own shared pointer to the same engine the test keeps, so stages
        // reported through _engine reach the service, and the calls it receives can be read here.
        VpnService::instance().engineFactory = [engine = _engine] { return engine; };
        // Profiles come from the real config service. Faults on /functions/v1/vpn-config therefore
        // pass through the same code as a real refusal.
        VpnService::instance().issueProfile = &ConfigService::issue;
    }

    void cleanup()
    {
        // The order matters: the screen goes before the service it follows, the service is
        // disposed while its client still exists, and the shared pointer is cleared before the
        // client is freed.
        _screen.reset();
        run(VpnService::instance().dispose());
        VpnService::instance()._handleConnectivity(true); // the network is back for the next test
        TestEnv::shareClient(nullptr);
        _client.reset();
        DesktopPlatform::setUrlOpenerForTesting({});
        ConnectScreenState::setReachabilityForTesting({});
    }

    // Picks the expected text for the current locale, so a test that runs once per language can
    // list both in one line.
    QString status(const char *zh, const char *en) const
    {
        return QString::fromUtf8(MyAppState::instance()->locale() == QLatin1String("zh") ? zh : en);
    }

    // --- the pure parts ------------------------------------------------------------------------

    void durationText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("one minute less a second") << qint64(59) << "00:00:59";
        // 3725 is 1 × 3600 + 2 × 60 + 5, hence 01:02:05.
        QTest::newRow("3725 s") << qint64(3725) << "01:02:05";
        // 360000 / 3600 is 100: hours do not roll over into days, and the field grows beyond two
        // digits.
        QTest::newRow("100 hours") << qint64(360000) << "100:00:00";
    }
    void durationText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(ConnectScreenState::_durationTextFor(seconds), text);
    }

    void freeTimeLabelAndWarning_data()
    {
        QTest::addColumn<qint64>("remaining"); // seconds until the free time ends
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("urgency"); // "" for no warning
        QTest::addColumn<int>("hoursLeft");
        const qint64 h = 3600, d = 86400;
        // 2 × 86400 + 5 × 3600 + 1800 is 192600 seconds. The label drops the half hour because it
        // shows days and hours once a day or more is left.
        QTest::newRow("2 d 5 h 30 m") << 2 * d + 5 * h + 1800 << "Free time left 2d 5h"
                                      << "剩余免费时长 2天 5小时"
                                      << "" << 0;
        QTest::newRow("exactly one day") << d << "Free time left 1d 0h"
                                         << "剩余免费时长 1天 0小时"
                                         << "" << 0;
        // The boundary of the warning: 86400 seconds give none, and the next row, 60 seconds less,
        // gives "soon".
        QTest::newRow("24 h exactly: no warning") << 24 * h << "Free time left 1d 0h"
                                                  << "剩余免费时长 1天 0小时"
                                                  << "" << 0;
        // 86340 seconds hold 23 whole hours. The remaining 59 minutes appear neither in the label
        // nor in hoursLeft.
        QTest::newRow("23 h 59 m") << 23 * h + 59 * 60 << "Free time left 23h"
                                   << "剩余免费时长 23小时"
                                   << "soon" << 23;
        // Below one hour the label changes to minutes, while hoursLeft is 0.
        QTest::newRow("45 minutes") << qint64(45 * 60) << "Free time left 45m"
                                    << "剩余免费时长 45分钟"
                                    << "soon" << 0;
        QTest::newRow("20 minutes") << qint64(20 * 60) << "Free time left 20m"
                                    << "剩余免费时长 20分钟"
                                    << "soon" << 0;
        // 30 seconds round down to 0 minutes, yet the time is not over: the label still counts and
        // the urgency is still "soon".
        QTest::newRow("30 seconds") << qint64(30) << "Free time left 0m"
                                    << "剩余免费时长 0分钟"
                                    << "soon" << 0;
        // The end itself already counts as ended, as does a time in the past in the next row.
        QTest::newRow("ends now") << qint64(0) << "Free time used up"
                                  << "免费时长已用完"
                                  << "ended" << 0;
        QTest::newRow("already past") << -h << "Free time used up"
                                      << "免费时长已用完"
                                      << "ended" << 0;
    }
    void freeTimeLabelAndWarning()
    {
        QFETCH(qint64, remaining);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QFETCH(QString, urgency);
        QFETCH(int, hoursLeft);
        // A fixed instant is passed as the current time, so the results do not depend on the clock
        // and the boundary rows hit their exact second.
        const QDateTime now = QDateTime::fromString(QStringLiteral("2025-03-07T10:00:00Z"), Qt::ISODate);
        const QDateTime expiry = now.addSecs(remaining);
        QCOMPARE(PlanStatus::_freeTimeLabel(AppLocalizations(QStringLiteral("en")), expiry, now), english);
        QCOMPARE(PlanStatus::_freeTimeLabel(AppLocalizations(QStringLiteral("zh")), expiry, now), chinese);
        const auto warning = PlanStatus::_warningFor(expiry, now);
        QCOMPARE(warning.has_value(), !urgency.isEmpty());
        if (warning) {
            QCOMPARE(warning->ended() ? QStringLiteral("ended") : QStringLiteral("soon"), urgency);
            QCOMPARE(warning->hoursLeft, hoursLeft);
        }
        // No expiry date means no warning, which is a different case from an expiry in the past.
        QVERIFY(!PlanStatus::_warningFor(std::nullopt, now));
    }

    void failureTexts_data()
    {
        QTest::addColumn<int>("kind"); // -1: no failure
        QTest::addColumn<QString>("key");
        using K = ConfigFailureKind;
        // Without a known failure kind the text falls back to the generic connection error.
        QTest::newRow("none") << -1 << "errorVpnConnection";
        const QList<std::pair<K, const char *>> table{{K::notAuthenticated, "failureNotAuthenticated"},
                                                      {K::noSubscription, "failureNoSubscription"},
                                                      {K::noEntitlement, "failureNoEntitlement"},
                                                      {K::premiumNodeRequired, "failurePremiumNodeRequired"},
                                                      {K::deviceLimitReached, "failureDeviceLimitReached"},
                                                      {K::deviceConflict, "failureDeviceConflict"},
                                                      {K::serverUnavailable, "failureServerUnavailable"},
                                                      {K::poolExhausted, "failurePoolExhausted"},
                                                      {K::accountDisabled, "failureAccountDisabled"},
                                                      {K::noBackend, "failureNoBackend"},
                                                      {K::transient, "failureTransient"}};
        // The key serves as the row's tag as well, so a failing row names the text it expected.
        for (const auto &[kind, key] : table)
            QTest::newRow(key) << int(kind) << QString::fromLatin1(key);
    }
    void failureTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, key);
        const AppLocalizations en(QStringLiteral("en"));
        // The value -1 in the table stands for an absent failure, since a column of type int
        // cannot be empty.
        const auto failure = kind < 0 ? std::nullopt : std::optional(static_cast<ConfigFailureKind>(kind));
        QCOMPARE(ConnectScreenState::_failureText(en, failure), en.text(key));
    }

    void statusTexts_data()
    {
        QTest::addColumn<int>("stage"); // -1: no stage yet
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("resuming");
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        using S = VPNStage;
        // Keeps the seventeen rows below to a line or two each. The arguments come in the order of
        // the columns, and the three flags after the attempt number are easy to swap: waiting,
        // resuming, stopping.
        const auto row = [](const char *tag, int stage, bool busy, int attempt, bool waiting, bool resuming,
                            bool stopping, const char *zh, const char *en) {
            QTest::newRow(tag) << stage << busy << attempt << waiting << resuming << stopping << QString::fromUtf8(zh)
                               << QString::fromUtf8(en);
        };
        row("no stage yet", -1, false, 0, false, false, false, "未连接", "Not Connected");
        // The same stage as in the next row. The busy flag alone decides between "Not Connected"
        // and "Connecting...".
        row("resting prepare", int(S::prepare), false, 0, false, false, false, "未连接", "Not Connected");
        row("profile request", int(S::prepare), true, 0, false, false, false, "连接中...", "Connecting...");
        row("prompt shown", int(S::authorizing), true, 0, false, false, false, "等待管理员授权…",
            "Waiting for authorisation...");
        row("privileged start returned", int(S::connecting), true, 0, false, false, false, "连接中...",
            "Connecting...");
        row("authenticating", int(S::authenticating), true, 0, false, false, false, "连接中...", "Connecting...");
        row("connected", int(S::connected), false, 0, false, true, false, "已连接", "Connected");
        // The stage is still connected here. The stopping flag takes precedence, so the text
        // changes with the press and not with the engine's answer.
        row("disconnect pressed", int(S::connected), true, 0, false, true, true, "断开中...", "Disconnecting...");
        row("disconnecting", int(S::disconnecting), true, 0, false, false, true, "断开中...", "Disconnecting...");
        // Resuming without an attempt number: the text says "Reconnecting..." and gives no count,
        // because the service has not scheduled a retry.
        row("openvpn restarting", int(S::connecting), true, 0, false, true, false, "重新连接中...", "Reconnecting...");
        // The stage is error, but while the service is busy with attempt 2 the count is shown. The
        // resting error row has the same stage without busy and reads "Error".
        row("retry 2 scheduled", int(S::error), true, 2, false, false, false, "重新连接中（2/5）...",
            "Reconnecting (2 of 5)...");
        row("retry 2 connecting", int(S::connecting), true, 2, false, true, false, "重新连接中（2/5）...",
            "Reconnecting (2 of 5)...");
        // The prompt outranks the retry count, because the user has to act on it.
        row("retry 3 prompt", int(S::authorizing), true, 3, false, false, false, "等待管理员授权…",
            "Waiting for authorisation...");
        // The waiting flag outranks the stage, which is disconnected here and would otherwise read
        // as "Not Connected".
        row("waiting for the network", int(S::disconnected), true, 0, true, false, false, "等待网络恢复...",
            "Waiting for the network...");
        row("resting error", int(S::error), false, 0, false, false, false, "错误", "Error");
        row("denied", int(S::denied), false, 0, false, false, false, "权限被拒绝", "Permission Denied");
        row("disconnected", int(S::disconnected), false, 0, false, false, false, "未连接", "Not Connected");
        row("unknown", int(S::unknown), false, 0, false, false, false, "未连接", "Not Connected");
    }
    void statusTexts()
    {
        QFETCH(int, stage);
        QFETCH(bool, busy);
        QFETCH(int, attempt);
        QFETCH(bool, waiting);
        QFETCH(bool, resuming);
        QFETCH(bool, stopping);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // An aggregate, filled by position. The flags share one type, so a change in the order of
        // ConnectionPhase's members would still compile and mix them up.
        const ConnectScreenState::ConnectionPhase phase{
            stage < 0 ? std::nullopt : std::optional(static_cast<VPNStage>(stage)),
            busy,
            attempt,
            waiting,
            resuming,
            stopping};
        QCOMPARE(ConnectScreenState::_statusText(AppLocalizations(QStringLiteral("zh")), phase), zh);
        QCOMPARE(ConnectScreenState::_statusText(AppLocalizations(QStringLiteral("en")), phase), en);
    }

    void restingErrorTexts()
    {
        using E = VpnEngineFailure;
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            const AppLocalizations strings(lang);
            // Captures the strings of the loop's language, so every expectation below is checked
            // in both.
            const auto text = [&](std::optional<ConfigFailureKind> failure, E engine, const QString &message) {
                return ConnectScreenState::_restingErrorText(strings, failure, engine, message);
            };
            // A refusal speaks for itself; the engine's words go only under the generic text.
            QCOMPARE(text(ConfigFailureKind::noEntitlement, E::none, QStringLiteral("x")),
                     strings.text("failureNoEntitlement"));
            // A refused profile has its own text, and the engine's detail "unsafe directive" is
            // left out of it.
            QCOMPARE(text(std::nullopt, E::profileRefused, QStringLiteral("unsafe directive")),
                     strings.text("engineProfileRefused"));
            // The generic text comes first and the engine's words follow on a new line. They are
            // not translated: the Chinese sentence is expected under the English text too.
            QCOMPARE(text(std::nullopt, E::credentialsRejected, QStringLiteral("服务器拒绝了这张证书。")),
                     strings.text("errorVpnConnection") + QStringLiteral("\n服务器拒绝了这张证书。"));
            // An empty engine message adds nothing, not even the line break.
            QCOMPARE(text(std::nullopt, E::other, QString()), strings.text("errorVpnConnection"));
            // Not the engine's: the service's own error, with a backend's words in it.
            QCOMPARE(text(std::nullopt, E::none, QStringLiteral("Cannot prepare the connection: HTTP 500")),
                     strings.text("errorVpnConnection"));
        }
    }

    void catalogEmptyMessages()
    {
        const AppLocalizations en(QStringLiteral("en"));
        using S = ServerCatalogSource;
        const auto message = [&](bool loaded, S source, std::optional<QString> detail = std::nullopt) {
            return ServerSelection::_catalogEmptyMessage(en, loaded, source, detail);
        };
        // Loading outranks everything else: the source says failed and a detail is present, but
        // neither is shown before the first load has ended.
        QCOMPARE(message(false, S::failed, QStringLiteral("x")), QStringLiteral("Loading the server list…"));
        QCOMPARE(message(true, S::backend), en.text("catalogEmpty"));
        QCOMPARE(message(true, S::empty), en.text("catalogEmpty"));
        QCOMPARE(message(true, S::noBackend), QStringLiteral("Sign in to load the server list."));
        QCOMPARE(message(true, S::noneSupported), en.text("catalogNoneSupported"));
        // A detail is appended to the failure text. The two checks below show that an empty detail
        // and a missing one both give the text without it.
        QCOMPARE(message(true, S::failed, QStringLiteral("The server list took too long to answer.")),
                 QStringLiteral("Could not load the server list: The server list took too long to answer."));
        QCOMPARE(message(true, S::failed, QString()), en.text("catalogFailed"));
        QCOMPARE(message(true, S::failed), en.text("catalogFailed"));
    }

    // --- start-up ------------------------------------------------------------------------------

    void startUpFillsTheScreen()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(screen->plan()->drawerUserName(), QStringLiteral("Demo User"));
        QCOMPARE(screen->plan()->userEmail(), QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(screen->plan()->planLabel(), QStringLiteral("Pro Quarterly"));
        QVERIFY(screen->plan()->hasEntitlement());
        QVERIFY(!screen->plan()->expiryWarning());
        QCOMPARE(screen->selection()->source(), ServerCatalogSource::backend);
        QCOMPARE(screen->selection()->serverList().size(),
                 9); // 12 rows: the offline, maintenance and wireguard ones dropped
        // Nothing was chosen yet, so the first listed server is preselected.
        QCOMPARE(screen->selection()->selected()->id(), screen->selection()->serverList().first().id());
        QCOMPARE(screen->selection()->selectedCountry(), QStringLiteral("德国"));
        QCOMPARE(screen->stage(), std::optional(VPNStage::prepare));
        QVERIFY(!screen->isConnected());
        QVERIFY(!screen->isBusy());
        QVERIFY(!screen->engineReportsTraffic());
        // The development service publishes a newer build than this one.
        QCOMPARE(screen->update()->installedVersion(), AppUpdater::installedVersion().value());
        // Waits separately, because open() does not wait for the update check to end.
        QTRY_VERIFY(screen->update()->availableRelease().has_value());
        QCOMPARE(screen->update()->availableRelease()->version, QStringLiteral("1.1.0"));
        QVERIFY(_messages.isEmpty());

        // Texts made by the screen follow a language switch.
        QSignalSpy accountChanged(screen->plan(), &PlanStatus::changed);
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        // Exactly one signal is expected for one switch, so listeners refresh once.
        QCOMPARE(accountChanged.size(), 1);
        QCOMPARE(screen->selection()->selectedCountry(), QStringLiteral("Germany"));
        // The empty text is available and translated even though the list has servers at this
        // point.
        QCOMPARE(screen->selection()->emptyMessage(),
                 QStringLiteral("No servers are available right now. Please try again later."));
    }

    void freeTimePlanLabelsAndWarnings_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("expiresAt"); // the devserver's relative time; "" leaves the seed
        QTest::addColumn<QString>("label");
        QTest::addColumn<QVariantMap>("warning");
        QTest::addColumn<bool>("entitled");
        // The seed's 2 days 5 hours have begun to run down: whole hours give 4.
        QTest::newRow("free time left") << "free@tarvolix.test"
                                        << ""
                                        << "剩余免费时长 2天 4小时" << QVariantMap() << true;
        // Ninety minutes, less the moments since they were set, hold one whole hour: the label
        // says 1 hour and hoursLeft is 1.
        QTest::newRow("90 minutes left") << "free@tarvolix.test"
                                         << "+90m"
                                         << "剩余免费时长 1小时" << QVariantMap{{"urgency", "soon"}, {"hoursLeft", 1}}
                                         << true;
        // The account still counts as entitled after its free time has ended. hasEntitlement()
        // tells an ended free period from none at all, as the next row shows.
        QTest::newRow("free time over") << "expired@tarvolix.test"
                                        << ""
                                        << "免费时长已用完" << QVariantMap{{"urgency", "ended"}, {"hoursLeft", 0}}
                                        << true;
        QTest::newRow("no free time at all") << "noplan@tarvolix.test"
                                             << ""
                                             << "暂无生效套餐" << QVariantMap() << false;
    }
    void freeTimePlanLabelsAndWarnings()
    {
        QFETCH(QString, email);
        QFETCH(QString, expiresAt);
        QFETCH(QString, label);
        QFETCH(QVariantMap, warning);
        QFETCH(bool, entitled);
        if (!expiresAt.isEmpty()) {
            // This first sign-in serves to learn the user's id, which the entitlement row is found
            // by. open() then signs in again and loads the changed expiry.
            signIn(email);
            const QString userId = _client->currentUser()->id;
            _server.set(QStringLiteral("entitlements"), {{"user_id", userId}}, {{"expires_at", expiresAt}});
        }
        ConnectScreenState *screen = open(email);
        QCOMPARE(screen->plan()->planLabel(), label);
        const std::optional<ExpiryWarning> shown = screen->plan()->expiryWarning();
        // Turned into a map so that one comparison covers presence, urgency and hours. No warning
        // becomes an empty map.
        const QVariantMap shownMap = shown
            ? QVariantMap{{"urgency", shown->ended() ? "ended" : "soon"}, {"hoursLeft", shown->hoursLeft}}
            : QVariantMap();
        QCOMPARE(shownMap, warning);
        QCOMPARE(screen->plan()->hasEntitlement(), entitled);
    }

    // A subscription that cannot be read is not known to be absent: the plan line stays.
    void anUnreadSubscriptionKeepsThePlanLine()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(screen->plan()->planLabel(), QStringLiteral("Pro Quarterly"));
        // Both places a subscription is read from are made to fail, so neither can supply the
        // answer in place of the other.
        for (const char *path : {"/rest/v1/my_active_subscription", "/rest/v1/subscriptions"})
            _server.fault({{"path", path}, {"status", 500}});
        run(screen->plan()->_load());
        QCOMPARE(screen->plan()->planLabel(), QStringLiteral("Pro Quarterly"));
        QVERIFY(screen->plan()->hasEntitlement());
    }

    void aPlanBoughtLaterClearsTheWarning()
    {
        ConnectScreenState *screen = open(QStringLiteral("expired@tarvolix.test"));
        QVERIFY(screen->plan()->expiryWarning());
        // The user buys a plan on the subscribe screen, which then closes.
        DesktopPlatform::setUrlOpenerForTesting([this](const QUrl &url) {
            // Stands in for the user in the browser: instead of opening the payment page, it posts
            // the page's form to the address below it with the action "pay".
            QNetworkRequest form(QUrl(url.toString() + QStringLiteral("/pay")));
            form.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
            QNetworkReply *reply = _browser.post(form, QByteArray("action=pay"));
            // The reply deletes itself once finished, because nobody waits for it. _browser is a
            // member, so the request survives the return of this lambda.
            connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            return true;
        });
        SubscriptionService::setOrderWatchForTesting(std::chrono::seconds(20), std::chrono::milliseconds(100));
        QVERIFY(run(SubscriptionService::purchasePlan(QStringLiteral("basic-monthly"))).status == OrderStatus::paid);
        // Loads the plan again by hand, in place of the reload that follows when the subscribe
        // screen closes.
        run(screen->plan()->_load());
        QCOMPARE(screen->plan()->planLabel(), QStringLiteral("Basic Monthly"));
        QVERIFY(screen->plan()->hasEntitlement());
        QVERIFY(!screen->plan()->expiryWarning());
    }

    // --- connecting ----------------------------------------------------------------------------

    void connectAndDisconnect()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("jp-tyo-1"));
        // The profile has to be fetched before the engine is called, which takes several turns of
        // the event loop, hence the wait.
        QTRY_COMPARE(_engine->calls, QStringList{QStringLiteral("connect jp-tyo-1")});
        QCOMPARE(screen->stage(), std::optional(VPNStage::authorizing));
        QVERIFY(screen->isBusy());
        QVERIFY(!screen->showServerPicker()); // the choice is locked while busy

        _engine->report(VPNStage::connected);
        // No waiting from here on: the engine's report travels through the service to the screen
        // within the call.
        QVERIFY(screen->isConnected());
        QVERIFY(!screen->isBusy());
        QTRY_COMPARE(_notifier.shown.size(), 1);
        // The server is named in the interface language, like everything else the user reads.
        QCOMPARE(_notifier.shown.last(), qMakePair(QStringLiteral("VPN 已连接"), QStringLiteral("已安全连接到日本")));
        // The duration starts at zero and is advanced by a timer, so the first full second has to
        // be waited for.
        QTRY_COMPARE(screen->durationText(), QStringLiteral("00:00:01"));
        QCOMPARE(screen->connectedSeconds(), 1);
        QVERIFY(!screen->showServerPicker());

        // The same button has three meanings by state: it connects at rest, cancels while busy and
        // disconnects when connected.
        screen->toggleConnection(); // connected: disconnect
        QTRY_COMPARE(_engine->calls.size(), 2);
        QCOMPARE(_engine->calls.last(), QStringLiteral("disconnect"));
        QVERIFY(!screen->isConnected());
        QVERIFY(!screen->isBusy());
        QCOMPARE(screen->durationText(), QStringLiteral("00:00:00"));
        QCOMPARE(screen->connectedSeconds(), 0);
        QTRY_COMPARE(_notifier.shown.size(), 2);
        QCOMPARE(_notifier.shown.last(), qMakePair(QStringLiteral("VPN 已断开"), QStringLiteral("已断开与日本的连接")));
        QVERIFY(_messages.isEmpty()); // a disconnect asked for is no failure, and schedules nothing
        QVERIFY(screen->showServerPicker());
    }

    void aPressWhileBusyCancels()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));

        connectTo(QStringLiteral("de-fra-1"));
        // The cancel comes after the engine was asked to connect, so the engine has a start to
        // undo and receives a disconnect for it.
        QTRY_COMPARE(_engine->calls.size(), 1);
        screen->toggleConnection();
        QVERIFY(!screen->isBusy()); // at once, before the engine answers
        QCOMPARE(_engine->calls.last(), QStringLiteral("disconnect"));
        QVERIFY(!screen->isConnected());
        QCOMPARE(screen->stage(), std::optional(VPNStage::disconnected));
    }

    void aDisconnectWithoutASelectionNamesTheServer()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("de-fra-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        _engine->report(VPNStage::connected);
        // The catalog empties while connected: nothing is selected any more.
        _server.set(QStringLiteral("servers"), {}, {{"status", "offline"}});
        run(screen->selection()->_load());
        QVERIFY(!screen->selection()->selected());
        // The notice of the connection itself has to be out of the way, so that the one counted
        // below is the disconnect.
        _notifier.shown.clear();
        screen->toggleConnection();
        QTRY_COMPARE(_notifier.shown.size(), 1);
        // With no selection there is no country to name, so the general word for "server" takes
        // its place.
        QCOMPARE(_notifier.shown.last().second, QStringLiteral("已断开与服务器的连接"));
    }

    void refusalsShowTheirTexts_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("key");
        QTest::addColumn<VPNStage>("stage");
        // The refusals come from the backend while the profile is requested, before the engine is
        // involved. That is why the stage in every row rests at prepare.
        QTest::newRow("free user, premium node") << "free@tarvolix.test"
                                                 << "jp-tyo-1"
                                                 << "failurePremiumNodeRequired" << VPNStage::prepare;
        QTest::newRow("free time used up") << "expired@tarvolix.test"
                                           << "hk-1"
                                           << "failureNoEntitlement" << VPNStage::prepare;
        QTest::newRow("device limit") << "full@tarvolix.test"
                                      << "hk-1"
                                      << "failureDeviceLimitReached" << VPNStage::prepare;
        QTest::newRow("account disabled") << "disabled@tarvolix.test"
                                          << "hk-1"
                                          << "failureAccountDisabled" << VPNStage::prepare;
        QTest::newRow("server full") << "demo@tarvolix.test"
                                     << "jp-osa-1"
                                     << "failurePoolExhausted" << VPNStage::prepare;
    }
    void refusalsShowTheirTexts()
    {
        QFETCH(QString, email);
        QFETCH(QString, server);
        QFETCH(QString, key);
        QFETCH(VPNStage, stage);
        ConnectScreenState *screen = open(email);
        connectTo(server);
        // Comparing the whole list, and not just its last entry, also shows that the refusal was
        // told once and that no retry was announced.
        QTRY_COMPARE(_messages, QStringList{tr_(key)});
        QCOMPARE(screen->stage(), std::optional(stage));
        QVERIFY(!screen->isBusy());
        QVERIFY(!screen->isConnected());
        QVERIFY(_engine->calls.isEmpty()); // nothing reached the engine
    }

    void aTransientFailureIsRetriedWithNotices()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        // The fault applies to one request, so the first attempt gets the 503 and the retry gets a
        // real profile.
        _server.fault({{"path", "/functions/v1/vpn-config"}, {"status", 503}, {"times", 1}});
        connectTo(QStringLiteral("de-fra-1"));
        // The service announces its retry; the failure itself is no message while it retries.
        QTRY_COMPARE(_styles, QStringList{QStringLiteral("info")});
        QCOMPARE(screen->retryAttempt(), 1);
        QCOMPARE(screen->statusText(), QStringLiteral("重新连接中（1/5）..."));
        QVERIFY(screen->isBusy());
        // The retry gets a profile and reaches the engine.
        QTRY_COMPARE(_engine->calls, QStringList{QStringLiteral("connect de-fra-1")});
        QVERIFY(screen->isBusy());
        // Still the single notice from before: a retry that goes through adds no message.
        QCOMPARE(_styles, QStringList{QStringLiteral("info")});
    }

    // Profile request, prompt, privileged start returned, connected, openvpn's own restart,
    // a drop and its retry, and the resting error once the service stops trying.
    void theStatusFollowsEveryPhase_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void theStatusFollowsEveryPhase()
    {
        QFETCH(QString, lang);
        MyAppState::instance()->setLocale(lang);
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(screen->statusText(), status("未连接", "Not Connected"));
        // The delay holds the profile request open long enough for the checks of the prepare stage
        // to run before the engine is reached.
        _server.fault({{"path", "/functions/v1/vpn-config"}, {"delay_ms", 1500}, {"times", 1}});
        connectTo(QStringLiteral("de-fra-1"));
        QCOMPARE(screen->stage(), std::optional(VPNStage::prepare));
        QCOMPARE(screen->statusText(), status("连接中...", "Connecting..."));
        // The request alone takes 1.5 seconds, so the wait is given more room than the macro's
        // default.
        QTRY_COMPARE_WITH_TIMEOUT(_engine->calls.size(), 1, 10000);
        QCOMPARE(screen->statusText(), status("等待管理员授权…", "Waiting for authorisation..."));
        _engine->report(VPNStage::connecting);
        QCOMPARE(screen->statusText(), status("连接中...", "Connecting..."));
        _engine->report(VPNStage::connected);
        QCOMPARE(screen->statusText(), status("已连接", "Connected"));
        _engine->report(VPNStage::connecting); // openvpn restarts by itself
        QCOMPARE(screen->statusText(), status("重新连接中...", "Reconnecting..."));
        _engine->report(VPNStage::connected);
        QVERIFY(_messages.isEmpty());

        // A disconnected stage that nobody asked for is a drop, so the service schedules attempt 1
        // of 5. The connecting stage reported earlier was openvpn's own restart, which got no
        // number.
        _engine->report(VPNStage::disconnected); // the tunnel ends
        QCOMPARE(screen->statusText(), status("重新连接中（1/5）...", "Reconnecting (1 of 5)..."));
        QVERIFY(screen->isBusy()); // the button cancels
        QCOMPARE(_styles, QStringList{QStringLiteral("info")});
        QTRY_COMPARE(_engine->calls.size(), 2);
        QCOMPARE(screen->statusText(), status("等待管理员授权…", "Waiting for authorisation..."));
        _engine->report(VPNStage::connecting);
        // The same stage read "Connecting..." on the first attempt. During a retry it carries the
        // count.
        QCOMPARE(screen->statusText(), status("重新连接中（1/5）...", "Reconnecting (1 of 5)..."));

        // A refused authorisation is not retried: the attempt number goes back to 0 and the
        // engine's words are shown under the generic error.
        _engine->fail(VpnEngineFailure::elevationRefused, QStringLiteral("已取消管理员授权。"));
        QCOMPARE(screen->statusText(), status("错误", "Error"));
        QVERIFY(!screen->isBusy());
        QCOMPARE(screen->retryAttempt(), 0);
        QCOMPARE(_messages.last(), tr_(QStringLiteral("errorVpnConnection")) + QStringLiteral("\n已取消管理员授权。"));
        QCOMPARE(_styles, (QStringList{QStringLiteral("info"), QStringLiteral("error")}));
    }

    // Five attempts spent on one outage: the screen rests saying why the last one failed and
    // that connecting again retries, until the user presses connect.
    void aGiveUpRestsWithTheLastReason()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        VpnService &vpn = VpnService::instance();
        connectTo(QStringLiteral("hk-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        _engine->report(VPNStage::connected);
        QVERIFY(screen->restingReason().isEmpty());
        // Every round costs one attempt. The failure arrives while the network is down, and its
        // return starts the next attempt without the usual waiting time.
        for (int attempt = 1; attempt <= VpnReconnectPolicy::maxAttempts; ++attempt) {
            vpn._handleConnectivity(false);
            _engine->fail(VpnEngineFailure::other, QStringLiteral("openvpn 无法启动。"));
            vpn._handleConnectivity(true);
            // The first call was the user's own press, so after attempt 1 there are 2 calls, and
            // after attempt 5 there are 6.
            QTRY_COMPARE(_engine->calls.size(), attempt + 1);
            QVERIFY(screen->restingReason().isEmpty()); // still trying
        }
        // The failure after the last attempt comes with the network up and none left, so the
        // service stops and the screen rests.
        _engine->fail(VpnEngineFailure::other, QStringLiteral("openvpn 无法启动。"));
        QVERIFY(!screen->isBusy());
        // The resting reason stands on one line: a space separates it from the engine's words,
        // where the message uses a line break. The Chinese hint follows without a space, the
        // English one below with one.
        QCOMPARE(screen->restingReason(),
                 tr_(QStringLiteral("errorVpnConnection")) + QStringLiteral(" openvpn 无法启动。点击连接按钮可重试。"));
        QCOMPARE(_styles.last(), QStringLiteral("error"));
        MyAppState::instance()->setLocale(QStringLiteral("en")); // our words follow the switch
        QCOMPARE(screen->restingReason(),
                 tr_(QStringLiteral("errorVpnConnection"))
                     + QStringLiteral(" openvpn 无法启动。 Press connect to try again."));
        // The press starts a new attempt, and with it the old reason is withdrawn at once.
        screen->toggleConnection();
        QVERIFY(screen->restingReason().isEmpty());
    }

    // openvpn restores a tunnel by itself: the time goes on from when it first came up, and the
    // user is not told of a new connection.
    void openvpnsOwnRestartKeepsTheTime()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("hk-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        _engine->report(VPNStage::connected);
        // Two seconds have to pass first, so that a counter starting over could be told from one
        // that goes on.
        QTRY_COMPARE(screen->durationText(), QStringLiteral("00:00:02"));
        QTRY_COMPARE(_notifier.shown.size(), 1);
        _engine->report(VPNStage::connecting);
        _engine->report(VPNStage::connected);
        // At least 2 and not exactly 2, because the clock may have moved on between the wait and
        // this line.
        QVERIFY2(screen->connectedSeconds() >= 2, qPrintable(screen->durationText()));
        QVERIFY(screen->durationText() != QStringLiteral("00:00:00"));
        QTRY_COMPARE(screen->durationText(), QStringLiteral("00:00:03"));
        // Still one notification, although the connected stage was reported twice.
        QCOMPARE(_notifier.shown.size(), 1);
    }

    void aRejectedCertificateIsNotBlamedWhileTheRetryRuns()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("de-fra-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        // A rejected certificate is worth a retry, as the service can fetch a new one. The
        // engine's advice to reconnect would mislead the user while that is happening.
        _engine->fail(VpnEngineFailure::credentialsRejected,
                      QStringLiteral("服务器拒绝了这张证书。请重新连接一次以领取新的证书。"));
        QVERIFY2(!_styles.contains(QStringLiteral("error")), qPrintable(_messages.join(QStringLiteral(" | "))));
        QCOMPARE(screen->statusText(), QStringLiteral("重新连接中（1/5）..."));
        QVERIFY(screen->isBusy());

        // The button offers to cancel: the retry ends with it.
        screen->toggleConnection();
        QVERIFY(!screen->isBusy());
        QCOMPARE(screen->retryAttempt(), 0);
        QCOMPARE(screen->statusText(), QStringLiteral("未连接"));
        QCOMPARE(_engine->calls.last(), QStringLiteral("disconnect"));
        // The absence of a call cannot be polled for, so the test waits beyond the time at which
        // the cancelled retry would have started.
        QTest::qWait(1500); // past the retry's second
        // One connect and one disconnect. A third call would mean that the retry outlived the
        // cancel.
        QCOMPARE(_engine->calls.size(), 2);
        QVERIFY2(!_styles.contains(QStringLiteral("error")), qPrintable(_messages.join(QStringLiteral(" | "))));
    }

    void aLostNetworkIsWaitedForAndTheRetryNamed()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("de-fra-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        _engine->report(VPNStage::connected);
        VpnService &vpn = VpnService::instance();
        // The network has to be reported lost before the tunnel drops. In the other order the drop
        // would be handled like the one in aDropWhileConnectedAnnouncesTheReconnect(), with a
        // numbered retry at once.
        vpn._handleConnectivity(false);
        _engine->report(VPNStage::disconnected);
        QCOMPARE(screen->statusText(), QStringLiteral("等待网络恢复..."));
        QVERIFY(screen->isBusy());
        QVERIFY(!_styles.contains(QStringLiteral("error")));

        // The service arms the attempt after announcing it; the screen still names it.
        vpn._handleConnectivity(true);
        QTRY_COMPARE(_engine->calls.size(), 2);
        _engine->report(VPNStage::connecting);
        QCOMPARE(screen->retryAttempt(), 1);
        QCOMPARE(screen->statusText(), QStringLiteral("重新连接中（1/5）..."));
        _engine->report(VPNStage::connected);
        QCOMPARE(screen->statusText(), QStringLiteral("已连接"));
        // The attempt number is cleared by the successful connection, so a later outage starts
        // counting at 1 again.
        QCOMPARE(screen->retryAttempt(), 0);
        QVERIFY(!_styles.contains(QStringLiteral("error")));
    }

    void engineStagesShowTheirTexts()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("de-fra-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        // A denied permission ends the attempt: it gives one error message, and the screen is not
        // left busy with a retry.
        _engine->report(VPNStage::denied);
        QCOMPARE(_messages, QStringList{tr_(QStringLiteral("errorVpnPermissionDenied"))});
        QCOMPARE(_styles, QStringList{QStringLiteral("error")});
        QCOMPARE(screen->stage(), std::optional(VPNStage::denied));
        QCOMPARE(screen->statusText(), QStringLiteral("权限被拒绝"));
        QVERIFY(!screen->isBusy());
    }

    void aDropWhileConnectedAnnouncesTheReconnect()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("de-fra-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        _engine->report(VPNStage::connected);
        QTRY_COMPARE(screen->connectedSeconds(), 1);
        _engine->report(VPNStage::disconnected); // the tunnel ends by itself
        // The time is cleared with the drop and not when the next connection comes up.
        QCOMPARE(screen->durationText(), QStringLiteral("00:00:00"));
        QVERIFY(!screen->isConnected());
        QCOMPARE(_styles, QStringList{QStringLiteral("info")});
        // The cached profile is reused for the retry: no new request, straight to the engine.
        QTRY_COMPARE(_engine->calls.size(), 2);
        QCOMPARE(_engine->calls.last(), QStringLiteral("connect de-fra-1"));
        _engine->report(VPNStage::connected);
        QVERIFY(screen->isConnected());
        QCOMPARE(screen->retryAttempt(), 0);
        // This tunnel was started by the service's retry, so it counts as new, unlike the restart
        // in openvpnsOwnRestartKeepsTheTime().
        QCOMPARE(screen->connectedSeconds(), 0); // a new connection counts from zero
        QTRY_COMPARE(screen->durationText(), QStringLiteral("00:00:01"));
    }

    void aPressBeforeTheCatalogArrivesStartsNothing()
    {
        // open() cannot be used here, as it waits for the catalog that this test needs to be still
        // on its way.
        signIn(QStringLiteral("demo@tarvolix.test"));
        _server.fault({{"path", "/rest/v1/servers"}, {"delay_ms", 1500}, {"times", 1}});
        makeScreen();
        _screen->toggleConnection();
        QCOMPARE(_messages, QStringList{QStringLiteral("正在加载服务器列表…")});
        QCOMPARE(_styles, QStringList{QStringLiteral("info")}); // loading is no failure
        QVERIFY(!_screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(_screen->selection()->loaded(), 10000);
        // The early press is not remembered: the catalog's arrival does not start a connection the
        // user has stopped expecting.
        QVERIFY(_engine->calls.isEmpty());
    }

    void anEngineThatFailsToStartRefusesConnecting()
    {
        // Set before open(), because the engine is initialised while the screen starts up.
        _engine->initFailure = QStringLiteral("openvpn is not installed");
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(screen->engineError(), QStringLiteral("openvpn is not installed"));
        screen->toggleConnection();
        QCOMPARE(_messages, QStringList{QStringLiteral("VPN engine failed to start: openvpn is not installed")});
        QVERIFY(!screen->isBusy());
    }

    void aConnectTheServiceRefusesClearsTheBusyFlag()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        // Disposes the service behind the screen's back. The screen still takes the press and
        // learns from the failed call that it cannot go on.
        run(VpnService::instance().dispose()); // the service is not ready any more
        screen->toggleConnection();
        QTRY_COMPARE(_messages.size(), 1);
        // Only the beginning is compared, so the test does not depend on what follows the
        // service's first sentence.
        QVERIFY(_messages.first().startsWith(
            QStringLiteral("加载VPN配置失败：VpnService.connect called before initialize().")));
        QVERIFY(!screen->isBusy());
    }

    // --- what the account may use ---------------------------------------------------------------

    void locksAndTheFirstServerFollowTheAccount_data()
    {
        // A row gives the account's level of access and what follows from it: the server
        // preselected and the rows that carry a lock.
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("access");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("locked"); // "none", "premium" or "all"
        using A = PlanStatus::Access;
        QTest::newRow("paid plan") << "demo@tarvolix.test" << int(A::paid) << "de-fra-1"
                                   << "none";
        QTest::newRow("free time left") << "free@tarvolix.test" << int(A::free) << "hk-1"
                                        << "premium";
        QTest::newRow("free time ends soon") << "soon@tarvolix.test" << int(A::free) << "hk-1"
                                             << "premium";
        // Ended free time keeps the locks of running free time: the ordinary servers stay open in
        // the list, and the refusal comes when connecting. An account without any plan, below, has
        // every row locked.
        QTest::newRow("free time over") << "expired@tarvolix.test" << int(A::freeEnded) << "hk-1"
                                        << "premium";
        QTest::newRow("neither plan nor free time") << "noplan@tarvolix.test" << int(A::none) << "hk-1"
                                                    << "all";
        QTest::newRow("plan lapsed") << "lapsed@tarvolix.test" << int(A::none) << "hk-1"
                                     << "all";
    }
    void locksAndTheFirstServerFollowTheAccount()
    {
        QFETCH(QString, email);
        QFETCH(int, access);
        QFETCH(QString, first);
        QFETCH(QString, locked);
        ConnectScreenState *screen = open(email);
        QCOMPARE(int(screen->plan()->access()), access);
        // The plan and the catalog load independently, and the preselected server depends on both,
        // so it may still change after open().
        QTRY_COMPARE(screen->selection()->selected()->id(), first);
        ServerListModel *rows = screen->selection()->servers();
        QCOMPARE(rows->rowCount(), screen->selection()->serverList().size());
        for (int i = 0; i < rows->rowCount(); ++i) {
            const QModelIndex row = rows->index(i);
            // For a free account jp-tyo-1 is premium and locked, while hk-1 is not premium and
            // stays open. With "none" both parts are false, so no row may be locked.
            const bool expected = locked == QLatin1String("all")
                || (locked == QLatin1String("premium") && rows->data(row, ServerListModel::IsPremiumRole).toBool());
            QVERIFY2(rows->data(row, ServerListModel::LockedRole).toBool() == expected,
                     qPrintable(rows->data(row, ServerListModel::IdRole).toString()));
        }
        if (access == int(PlanStatus::Access::none))
            QCOMPARE(screen->plan()->planLabel(), QStringLiteral("暂无生效套餐")); // not "free", nothing is
    }

    void aFreeUsersFirstConnectReachesTheTunnel()
    {
        ConnectScreenState *screen = open(QStringLiteral("free@tarvolix.test"));
        // Pressed without choosing a server: the preselected one has to be one that this account
        // may use.
        screen->toggleConnection();
        QTRY_COMPARE(_engine->calls, QStringList{QStringLiteral("connect hk-1")});
        QVERIFY(_messages.isEmpty());
    }

    void aServerTheUserChoseStaysChosen()
    {
        ConnectScreenState *screen = open(QStringLiteral("free@tarvolix.test"));
        screen->selection()->select(indexOf(QStringLiteral("jp-tyo-1"))); // locked, and still chosen
        // Either reload could pick a server again, the first because access is known anew, the
        // second because the list is. The user's choice has to survive both.
        run(screen->plan()->_load());
        run(screen->selection()->_load());
        QCOMPARE(screen->selection()->selected()->id(), QStringLiteral("jp-tyo-1"));
    }

    // --- an unreachable service ----------------------------------------------------------------

    void anUnreachableServiceIsToldAndRecoveredFrom()
    {
        signIn(QStringLiteral("demo@tarvolix.test"));
        // The probe and the fault are in place before the screen is made, so it meets an
        // unreachable service from its first request.
        _reachable = false;
        _server.fault({{"path", "/rest/v1/*"}, {"drop", true}});
        makeScreen();
        QTRY_VERIFY(_screen->selection()->loaded());
        QVERIFY(!_screen->serviceReachable());
        QVERIFY(!_screen->selection()->selected());
        QCOMPARE(_screen->selection()->emptyMessage(), QStringLiteral("无法连接到服务，正在重试…"));
        // The label must not change, which cannot be polled for. The pause gives a failed plan
        // request time to do damage if it could.
        QTest::qWait(300);
        QCOMPARE(_screen->plan()->planLabel(), QStringLiteral("…")); // a missing answer says nothing about the plan
        _screen->toggleConnection();
        QCOMPARE(_messages, QStringList{QStringLiteral("无法连接到服务，正在重试…")});
        // An unreachable service is reported as information, because the screen keeps trying by
        // itself.
        QCOMPARE(_styles, QStringList{QStringLiteral("info")});
        MyAppState::instance()->setLocale(QStringLiteral("en"));
        QCOMPARE(_screen->selection()->emptyMessage(), QStringLiteral("Cannot reach the service. Retrying…"));

        // The service answers again: the screen reloads by itself.
        _server.clearFaults();
        _reachable = true;
        QSignalSpy reachability(_screen.get(), &ConnectScreenState::reachabilityChanged);
        Q_EMIT Startup::instance()->reachableChanged();
        QCOMPARE(reachability.size(), 1);
        QVERIFY(_screen->serviceReachable());
        QTRY_COMPARE(_screen->selection()->serverList().size(), 9);
        QCOMPARE(_screen->selection()->selected()->id(), QStringLiteral("de-fra-1"));
        QTRY_COMPARE(_screen->plan()->planLabel(), QStringLiteral("Pro Quarterly"));
        // Still the one message from the press: the recovery is silent.
        QCOMPARE(_messages.size(), 1);
    }

    // --- catalog -------------------------------------------------------------------------------

    void aReloadKeepsTheSelectionWhileTheServerIsListed()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        // Not the preselected server, so keeping it can be told apart from picking the first one
        // again.
        screen->selection()->select(indexOf(QStringLiteral("sg-1")));
        QSignalSpy catalog(screen->selection(), &ServerSelection::catalogChanged);
        run(screen->selection()->_retry());
        QVERIFY(!screen->selection()->retrying());
        QCOMPARE(catalog.size(), 3); // retrying on, new catalog, retrying off
        QCOMPARE(screen->selection()->selected()->id(), QStringLiteral("sg-1"));

        // Offline servers are not listed, so the next reload loses the selected one and falls back
        // to the first.
        _server.set(QStringLiteral("servers"), {{"id", "sg-1"}}, {{"status", "offline"}});
        run(screen->selection()->_retry());
        QCOMPARE(screen->selection()->selected()->id(), screen->selection()->serverList().first().id());
        QCOMPARE(indexOf(QStringLiteral("sg-1")), -1);
    }

    void aSecondRetryWhileOneRunsDoesNothing()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        // Forgets the reads made during start-up, so the count below holds just those caused by
        // the two retries.
        _server.clearCalls();
        // The delay keeps the first retry running while the second is asked for.
        _server.fault({{"path", "/rest/v1/servers"}, {"delay_ms", 800}, {"times", 1}});
        screen->selection()->retry();
        QVERIFY(screen->selection()->retrying());
        screen->selection()->retry();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->selection()->retrying(), 10000);
        int reads = 0;
        for (const QJsonValue &call : _server.calls())
            reads += call.toObject().value("route").toString() == QLatin1String("/rest/v1/servers");
        QCOMPARE(reads, 1);
    }

    void aFailedCatalogSaysWhy()
    {
        // Installed before the screen opens, so the very first load fails and there is no earlier
        // list to fall back on.
        _server.fault({{"path", "/rest/v1/servers"},
                       {"status", 500},
                       {"body", "{\"message\":\"boom\"}"},
                       {"content_type", "application/json"}});
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        QCOMPARE(screen->selection()->source(), ServerCatalogSource::failed);
        QVERIFY(!screen->selection()->selected());
        // The rest of the message is the detail of the failure, which this test leaves open.
        QVERIFY(screen->selection()->emptyMessage().startsWith(QStringLiteral("无法加载服务器列表： ")));
        screen->toggleConnection();
        // With nothing to connect to, the press shows the same explanation as the empty list.
        QCOMPARE(_messages, QStringList{screen->selection()->emptyMessage()});
    }

    // --- update --------------------------------------------------------------------------------

    void updateInstallShowsItsResult_data()
    {
        QTest::addColumn<QJsonObject>("release"); // set-release body, or a fault on the download
        QTest::addColumn<bool>("fault");
        QTest::addColumn<QString>("message");
        // Changes what the server delivers while the download itself succeeds, so the failure has
        // to come from the checksum test. The second row lets the download itself fail.
        QTest::newRow("tampered download") << QJsonObject{{"platform", "linux"}, {"content", "not the published file"}}
                                           << false << "下载的文件校验不通过，出于安全考虑已中止更新。";
        QTest::newRow("download refused")
            << QJsonObject{{"path", "/downloads/*"}, {"status", 404}} << true << "下载失败（HTTP 404）。";
    }
    void updateInstallShowsItsResult()
    {
        QFETCH(QJsonObject, release);
        QFETCH(bool, fault);
        QFETCH(QString, message);
        // The column decides how the same kind of object is used: as a fault rule on the download,
        // or as a new release to publish.
        if (fault)
            _server.fault(release);
        else
            _server.control(QStringLiteral("POST"), QStringLiteral("set-release"), release);
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        QTRY_VERIFY(screen->update()->availableRelease());
        // Created after the release was found, so that discovery is not among the signals counted
        // below.
        QSignalSpy updates(screen->update(), &UpdateOffer::changed);
        screen->update()->install();
        QVERIFY(screen->update()->installing());
        screen->update()->install(); // a second press does nothing
        QTRY_VERIFY_WITH_TIMEOUT(!screen->update()->installing(), 20000);
        // One signal when installing begins and one when it ends. The second press adds none
        // because an install is already running.
        QCOMPARE(updates.size(), 2);
        QCOMPARE(_messages, QStringList{message});
        QVERIFY(screen->update()->availableRelease()); // the card stays to try again
    }

    void anUpToDateBuildShowsNoCard()
    {
        // Publishes the installed version itself: an equal version is no update.
        _server.control(QStringLiteral("POST"), QStringLiteral("set-release"),
                        {{"version", AppUpdater::installedVersion().value()}});
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        QVERIFY(!screen->update()->availableRelease());
        QVERIFY(!screen->update()->available());
    }

    // --- leaving -------------------------------------------------------------------------------

    void removalLetsGoOfTheServiceAndLeavesTheTunnel()
    {
        open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("de-fra-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        _engine->report(VPNStage::connected);
        // Closing the screen is not a disconnect. The checks below find the service still
        // connected and no further call at the engine.
        _screen.reset();
        QVERIFY(!ConnectScreenState::follower());
        QCOMPARE(VpnService::instance().stage(), std::optional(VPNStage::connected));
        QCOMPARE(_engine->calls.size(), 1);

        // A screen made anew finds the tunnel up.
        _screen = std::make_unique<ConnectScreenState>();
        _screen->start();
        QTRY_VERIFY(ConnectScreenState::follower() == _screen.get());
        // The engine reported nothing since the first screen, so the connected state was read from
        // the service.
        QVERIFY(_screen->isConnected());
        QTRY_COMPARE(_screen->durationText(), QStringLiteral("00:00:01"));
    }

    void signOutDisposesTheServiceAndLeaves()
    {
        ConnectScreenState *screen = open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("de-fra-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        _engine->report(VPNStage::connected);
        QSignalSpy left(screen, &ConnectScreenState::signedOut);
        screen->signOut();
        QTRY_COMPARE(left.size(), 1);
        QVERIFY(!_client->currentSession());
        QVERIFY(!VpnService::instance().isInitialized());
        // Signing out has to end the tunnel too, because its profile belongs to the account that
        // is leaving.
        QCOMPARE(_engine->calls.last(), QStringLiteral("disconnect")); // the tunnel ended
        QVERIFY(!ConnectScreenState::follower());
    }

    // The screen closed while the backend is slow to sign out: the tunnel of the account still goes.
    void signOutFinishesAfterTheScreenHasGone()
    {
        open(QStringLiteral("demo@tarvolix.test"));
        connectTo(QStringLiteral("de-fra-1"));
        QTRY_COMPARE(_engine->calls.size(), 1);
        _engine->report(VPNStage::connected);
        // Keeps the logout request waiting for 400 ms, so the screen below is destroyed in the
        // middle of it.
        _server.fault({{"path", "/auth/v1/logout"}, {"delay_ms", 400}});
        QSignalSpy left(_screen.get(), &ConnectScreenState::signedOut);
        _screen->signOut();
        _screen.reset();
        // The rest of the sign-out must not depend on the screen: the service is disposed, the
        // engine disconnected and the session closed without it.
        QTRY_VERIFY(!VpnService::instance().isInitialized());
        QCOMPARE(_engine->calls.last(), QStringLiteral("disconnect"));
        QVERIFY(!_client->currentSession());
        // The spy outlives the screen it watched and shows that signedOut was not sent before the
        // screen went.
        QCOMPARE(left.size(), 0);
    }
};

// No GUI application is needed, since the screen's state is tested without the view that draws it.
QTEST_GUILESS_MAIN(TestConnectScreen)
#include "tst_connect_screen.moc"
