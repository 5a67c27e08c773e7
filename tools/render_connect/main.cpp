// render_connect <out-dir> [scene ...]
//
// Writes <out-dir>/<scene>-<zh|en>-<width>x<height>.png for each scene of the connect,
// subscribe and proxy-subscription screens (all when none is named), at 420x760 and 1280x800.
// Each scene runs in a child process against a fresh development service, signed in as one of
// its seed users, drawn with the GPU renderer on $DISPLAY or on an Xvfb this command starts.
// As root with /dev/net/tun the tunnel scenes use real openvpn in a namespace made here: linked
// to the service's OpenVPN server (connected), or not linked (an attempt that stays busy).
#include "devserver_fixture.h"
#include "scene_driver.h"
#include "netns.h"

#include "app/app_look.h"
#include "l10n/my_app_state.h"
#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "platform/desktop_platform.h"
#include "platform/vpn_platform.h"
#include "screens/connect/connect_screen_state.h"
#include "services/app_updater.h"
#include "services/config_service.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QCoroTask>

#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(TarvolixPlugin)

namespace {

// What a scene needs from the network. `none` runs on any machine; the other two fail early when
// the namespace prerequisites are missing. `unreachable` leaves the namespace unlinked, while
// `linked` also starts the service with OpenVPN and joins the namespace to it.
enum class Tunnel { none, unreachable, linked };

// The table in scenes() fills this by position, so a field added or moved here shifts every row.
// `before` runs after sign-in and before the QML loads; `prepare` runs once the screen is up.
// Either may be null, and a `prepare` that returns false ends the scene without pictures.
struct Scene {
    // Serves as the command-line name of the scene and as the first part of its picture files, so
    // it must be unique: the child runs the first scene that matches.
    const char *name;
    const char *screen; // the first screen of the stack
    const char *email;  // seed user signed in ("" for nobody)
    Tunnel tunnel = Tunnel::none;
    std::function<void(DevServer &)> before;                // faults set before the screen opens
    std::function<bool(QQuickWindow *, QObject *)> prepare; // drives the screen (its state given)
};

// Depth-first search of the visual tree, root included; the first item with the name wins. It
// follows childItems, not QObject children, so it also reaches items created by loaders and
// repeaters, but not objects that are no items, such as popups.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    return nullptr;
}

// Polls while running the event loop, so replies, timers and QML go on meanwhile. Returns false
// when `ms` runs out first.
bool waitFor(const std::function<bool()> &condition, int ms = 15000)
{
    return QTest::qWaitFor(condition, ms);
}

// Invokes a method without arguments by name, on C++ and QML objects alike. True means that the
// method was found and invoked, not that it did its work; callers wait for the effect. A null
// object gives false, which ends the caller's && chain.
bool call(QObject *object, const char *method)
{
    return object && QMetaObject::invokeMethod(object, method);
}

// The popup `name` of the first screen (drawer, sheet, dialog).
QObject *popup(QQuickWindow *window, const char *screen, const char *name)
{
    // Two different searches: the screen is an item in the visual tree, but a popup is a plain
    // QObject that only findChild can reach, through the object tree below the screen.
    QQuickItem *item = findItem(window->contentItem(), QString::fromLatin1(screen));
    return item ? item->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
}

// Null when the state is missing or belongs to another screen.
ConnectScreenState *connectState(QObject *state)
{
    return qobject_cast<ConnectScreenState *>(state);
}

// Selects the server with this id in the connect screen's catalog.
bool select(QObject *state, const QString &id)
{
    // The state is used unchecked here, so scenes call connectReady first in the same && chain; it
    // returns false for a null state.
    ServerSelection *selection = connectState(state)->selection();
    if (!waitFor([&] { return selection->loaded(); }))
        return false;
    const QList<VpnServerModel> &servers = selection->serverList();
    for (int i = 0; i < servers.size(); ++i)
        if (servers.at(i).id() == id) {
            // The selection takes a position in the list, not an id, hence the search. An id that
            // is not in the catalog falls through to false and fails the scene.
            selection->select(i);
            return true;
        }
    return false;
}

// Waits until the screen has settled: the server list has finished loading, the plan label has
// replaced its "…" placeholder and the stage is known. A failed server request must count as
// loaded too, since connect-sheet-empty gets a 503 for it and still waits here.
bool connectReady(QObject *state)
{
    ConnectScreenState *s = connectState(state);
    return s && waitFor([&] {
               return s->selection()->loaded() && s->plan()->planLabel() != QStringLiteral("…")
                   && s->stage() != ConnectScreenState::Stage::none;
           });
}

// Describes a fault for DevServer::fault. A zero status or delay leaves its key out: a status of 0
// with a delay of 120000 gives only `path` and `delay_ms`, while 503 alone gives `path` and
// `status`. Callers insert rarer keys such as `times` and `drop` themselves.
QJsonObject fault(const char *path, int status, int delayMs = 0)
{
    QJsonObject f{{QStringLiteral("path"), QString::fromLatin1(path)}};
    if (status)
        f.insert(QStringLiteral("status"), status);
    if (delayMs)
        f.insert(QStringLiteral("delay_ms"), delayMs);
    return f;
}

const QList<Scene> &scenes()
{
    // Built once and kept for the life of the process. A null `before` sets no faults; a null
    // `prepare` draws the screen as it opened.
    static const QList<Scene> all{
        {"connect-idle", "ConnectScreen", "demo@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) {
             // The offered update arrives separately from what connectReady waits for, so without
             // the second wait the picture could miss it.
             return connectReady(s) && waitFor([&] { return connectState(s)->update()->available(); });
         }},
        {"connect-busy", "ConnectScreen", "demo@tarvolix.test", Tunnel::unreachable, nullptr,
         [](QQuickWindow *, QObject *s) {
             // Either stage will do, as the attempt may have passed from authorizing to connecting
             // between two polls.
             return connectReady(s) && select(s, QStringLiteral("hk-1")) && call(s, "toggleConnection") && waitFor([&] {
                        const ConnectScreenState::Stage stage = connectState(s)->stage();
                        return stage == ConnectScreenState::Stage::authorizing
                            || stage == ConnectScreenState::Stage::connecting;
                    });
         }},
        {"connect-connected", "ConnectScreen", "demo@tarvolix.test", Tunnel::linked, nullptr,
         [](QQuickWindow *, QObject *s) {
             // A real tunnel has to come up, so this wait gets 45 s instead of the usual 15. The
             // second wait lets the connection time count to 3, so the picture does not show a
             // clock at zero.
             return connectReady(s) && select(s, QStringLiteral("hk-1")) && call(s, "toggleConnection")
                 && waitFor([&] { return s->property("isConnected").toBool(); }, 45000)
                 && waitFor([&] { return s->property("connectedSeconds").toInt() >= 3; });
         }},
        // The first attempt's profile request fails, the retry's waits: the service is retrying.
        {"connect-reconnecting", "ConnectScreen", "demo@tarvolix.test", Tunnel::none,
         [](DevServer &d) {
             // `times` limits the 503 to one request. The delay on the next one is 120000 ms, far
             // longer than the waits and both pictures take, so the retry is still pending when
             // they are drawn.
             QJsonObject once = fault("/functions/v1/vpn-config", 503);
             once.insert(QStringLiteral("times"), 1);
             d.fault(once);
             d.fault(fault("/functions/v1/vpn-config", 0, 120000));
         },
         [](QQuickWindow *, QObject *s) {
             return connectReady(s) && select(s, QStringLiteral("hk-1")) && call(s, "toggleConnection")
                 && waitFor([&] { return s->property("retryAttempt").toInt() == 1; });
         }},
        // Every profile request fails: after its retry the service stops and the error rests.
        {"connect-error", "ConnectScreen", "demo@tarvolix.test", Tunnel::none,
         [](DevServer &d) { d.fault(fault("/functions/v1/vpn-config", 503)); },
         [](QQuickWindow *w, QObject *s) {
             QObject *bar = findItem(w->contentItem(), QStringLiteral("messages"));
             // The wait for attempt 1 cannot be dropped: before the connection gets going the
             // state may also be idle with retryAttempt at 0, and the following wait would then
             // pass at once, before any error. That wait gets 60 s to cover the retry as well.
             return connectReady(s) && select(s, QStringLiteral("hk-1")) && call(s, "toggleConnection")
                 && waitFor([&] { return s->property("retryAttempt").toInt() == 1; })
                 && waitFor([&] { return !s->property("isBusy").toBool() && s->property("retryAttempt").toInt() == 0; },
                            60000)
                 // The retry's notice came first; the error waits behind it in the bar.
                 && waitFor([&] {
                        // The condition acts as well as tests: each poll dismisses the message in
                        // front and then looks at the style of the current one, until the error
                        // has come up.
                        call(bar, "dismiss");
                        return bar->property("currentStyle").toString() == QStringLiteral("error");
                    });
         }},
        // No control-plane endpoint answers: the calm banner, and the sheet says why it is empty.
        {"connect-unreachable", "ConnectScreen", "demo@tarvolix.test", Tunnel::none,
         [](DevServer &d) {
             // The hook is static and so holds for the whole process, which is harmless to the
             // other scenes because each has a process of its own. It is set here so that it is in
             // place before the screen's state is created.
             ConnectScreenState::setReachabilityForTesting([] { return false; });
             QJsonObject drop = fault("/rest/v1/*", 0);
             drop.insert(QStringLiteral("drop"), true);
             d.fault(drop);
         },
         [](QQuickWindow *, QObject *s) { return waitFor([&] { return connectState(s)->selection()->loaded(); }); }},
        {"connect-sheet-loading", "ConnectScreen", "demo@tarvolix.test", Tunnel::none,
         [](DevServer &d) { d.fault(fault("/rest/v1/servers", 0, 120000)); },
         [](QQuickWindow *, QObject *s) { return call(s, "showServerPicker"); }},
        {"connect-failure", "ConnectScreen", "free@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *w, QObject *s) {
             QObject *bar = findItem(w->contentItem(), QStringLiteral("messages"));
             return connectReady(s) && select(s, QStringLiteral("jp-tyo-1")) && call(s, "toggleConnection")
                 && waitFor([&] { return bar->property("showing").toBool(); });
         }},
        {"connect-soon", "ConnectScreen", "soon@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) { return connectReady(s); }},
        {"connect-ended", "ConnectScreen", "expired@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) { return connectReady(s); }},
        {"connect-sheet", "ConnectScreen", "free@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) { return connectReady(s) && call(s, "showServerPicker"); }},
        {"connect-sheet-empty", "ConnectScreen", "demo@tarvolix.test", Tunnel::none,
         [](DevServer &d) { d.fault(fault("/rest/v1/servers", 503)); },
         [](QQuickWindow *, QObject *s) { return connectReady(s) && call(s, "showServerPicker"); }},
        {"connect-drawer", "ConnectScreen", "demo@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *w, QObject *s) {
             // openDrawer belongs to the screen item, not to its state object, so the item has to
             // be looked up.
             return connectReady(s) && call(findItem(w->contentItem(), QStringLiteral("ConnectScreen")), "openDrawer");
         }},
        {"subscribe", "SubscribeScreen", "demo@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) { return waitFor([&] { return !s->property("plansLoading").toBool(); }); }},
        {"subscribe-loading", "SubscribeScreen", "demo@tarvolix.test", Tunnel::none,
         [](DevServer &d) { d.fault(fault("/rest/v1/plans", 0, 120000)); }, nullptr},
        {"subscribe-noplans", "SubscribeScreen", "free@tarvolix.test", Tunnel::none,
         [](DevServer &d) { d.fault(fault("/rest/v1/plans", 500)); },
         [](QQuickWindow *, QObject *s) { return waitFor([&] { return !s->property("plansLoading").toBool(); }); }},
        {"subscribe-busy", "SubscribeScreen", "free@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) {
             // Nobody pays at the page: the purchase keeps waiting for the order.
             DesktopPlatform::setUrlOpenerForTesting([](const QUrl &) { return true; });
             // purchase takes an int, which call() cannot pass, so it is invoked directly. The
             // plans must have loaded first; busyPlanId then turns non-empty once the purchase is
             // under way.
             return waitFor([&] { return !s->property("plansLoading").toBool(); })
                 && QMetaObject::invokeMethod(s, "purchase", Q_ARG(int, 2))
                 && waitFor([&] { return !s->property("busyPlanId").toString().isEmpty(); });
         }},
        {"subscribe-cancel", "SubscribeScreen", "demo@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *w, QObject *s) {
             // The dialog is opened only after the subscription has loaded. A missing dialog gives
             // a null popup, for which call() returns false.
             return waitFor([&] { return !s->property("subscriptionLoading").toBool(); })
                 && call(popup(w, "SubscribeScreen", "cancelDialog"), "open");
         }},
        {"proxy", "ProxySubscriptionScreen", "demo@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) { return waitFor([&] { return !s->property("loading").toBool(); }); }},
        {"proxy-loading", "ProxySubscriptionScreen", "demo@tarvolix.test", Tunnel::none,
         [](DevServer &d) { d.fault(fault("/rest/v1/proxy_subscriptions", 0, 120000)); }, nullptr},
        {"proxy-expired", "ProxySubscriptionScreen", "lapsed@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) { return waitFor([&] { return !s->property("loading").toBool(); }); }},
        {"proxy-disabled", "ProxySubscriptionScreen", "full@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) { return waitFor([&] { return !s->property("loading").toBool(); }); }},
        {"proxy-unavailable", "ProxySubscriptionScreen", "noplan@tarvolix.test", Tunnel::none, nullptr,
         [](QQuickWindow *, QObject *s) { return waitFor([&] { return !s->property("loading").toBool(); }); }},
        {"console-placeholder", "ConsolePlaceholder", "demo@tarvolix.test", Tunnel::none, nullptr, nullptr},
    };
    return all;
}

// Returns 1 so that callers can report and leave in one statement. The reason goes to stderr,
// apart from the picture paths on stdout.
int fail(const QString &why)
{
    QTextStream(stderr) << "render_connect: " << why << '\n';
    return 1;
}

// The engine every scene gets: openvpn runs in `ns` (when there is one), its files in `support`.
void useEngine(NetNamespace *ns, const QString &support)
{
    // The platform is changed on a copy that the factory captures by value, so each engine made
    // later gets the same prefix and directory. A null `ns` leaves the command prefix as it was.
    // The namespace and the directory themselves must outlive the engines.
    VpnPlatform platform = VpnPlatform::current();
    if (ns)
        platform.commandPrefix = ns->execPrefix();
    platform.supportDirAbsolute = support;
    VpnService::instance().engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
}

// One scene in one language, drawn at both sizes. The language is set first, so that messages
// the flows show come in it too.
int renderScene(const Scene &scene, const QString &lang, const QString &outDir)
{
    MyAppState::instance()->setLocale(lang);
    // Locals are destroyed in reverse order, so the order of declaration matters: the QML engine
    // goes first, then the namespace, then the server, and these two directories last, when
    // nothing above them uses their files any more.
    QTemporaryDir config;
    QTemporaryDir support;
    // The configuration directory and the store name are set before the backend client exists, so
    // that the session it signs in is kept under the render names from the start.
    qputenv("TVX_CONFIG_DIR", config.path().toUtf8());
    SecureStore::setServiceNameForTesting(QStringLiteral("TarvolixVPN-render"));
    // An empty answer means that nothing is missing.
    const bool tunnels = NetNamespace::missingPrerequisite().isEmpty();
    if (scene.tunnel != Tunnel::none && !tunnels)
        return fail(QStringLiteral("%1 needs a real tunnel: %2")
                        .arg(QString::fromLatin1(scene.name), NetNamespace::missingPrerequisite()));
    DevServer server(scene.tunnel == Tunnel::linked ? QStringList{QStringLiteral("--openvpn")} : QStringList{});
    if (!server.isReady())
        return fail(QStringLiteral("the development service did not start"));
    // Points the update check at the development service, which is where connect-idle gets the
    // update it waits for.
    AppUpdater::setManifestUrlForTesting(server.siteUrl() + QStringLiteral("/version.json"));
    // QCoro::waitFor runs an event loop until the coroutine finishes, so this function can be
    // written as plain sequential steps. The client must be ready before anyone signs in.
    BackendClient *client = QCoro::waitFor(BackendClient::initialize(server.directUrl(), server.anonKey()));
    const QString email = QString::fromLatin1(scene.email);
    // The password is derived from the part of the address before the @ and a fixed ending, so a
    // seed user added to the table must follow the same pattern.
    if (!email.isEmpty())
        QCoro::waitFor(
            client->signInWithPassword(email, email.section(QLatin1Char('@'), 0, 0) + QStringLiteral("-password-1")));

    // Made whenever the machine allows it, even for scenes with Tunnel::none, so that any openvpn
    // they start stays inside it. Otherwise it remains null and useEngine adds no prefix.
    std::unique_ptr<NetNamespace> ns;
    if (tunnels) {
        ns = std::make_unique<NetNamespace>();
        if (!ns->isValid())
            return fail(ns->error());
    }
    if (scene.tunnel == Tunnel::linked) {
        // A profile is issued only to learn the server's address: from a line "remote HOST 1194"
        // the expression captures HOST. It needs the session from above, and it asks for the same
        // server id that connect-connected selects.
        const IssuedConfig probe = QCoro::waitFor(ConfigService::issue(QStringLiteral("hk-1")));
        const auto remote = QRegularExpression(QStringLiteral("(?m)^remote\\s+(\\S+)")).match(probe.config);
        if (!remote.hasMatch() || !ns->linkTo(NetNamespace::holdingAddress(remote.captured(1)), remote.captured(1)))
            return fail(QStringLiteral("could not reach the OpenVPN server: ") + ns->error());
    }
    // The factory must be in place before the QML loads, as the screens may then start using the
    // VPN service.
    useEngine(ns.get(), support.path());
    // Runs only now so that the faults hit the screen's requests and not the sign-in or the
    // profile probe above.
    if (scene.before)
        scene.before(server);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Screens.qml names each screen as its type without "Screen": LoginScreen is "login".
    QString screenKey = QString::fromLatin1(scene.screen).chopped(6);
    // "ProxySubscriptionScreen" loses its last 6 characters and becomes "ProxySubscription", then
    // "proxySubscription". The type name must be longer than 6 characters, or there is no first
    // letter to change.
    screenKey[0] = screenKey[0].toLower();
    // Initial properties count only for objects created afterwards, so this comes before load().
    engine.setInitialProperties({{QStringLiteral("initialScreen"), screenKey}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tarvolix/qml/app/Main.qml")));
    // A failed load leaves rootObjects empty, and first() may not be called on an empty list.
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return fail(QStringLiteral("Main.qml did not load"));
    window->resize(420, 760);
    if (!QTest::qWaitForWindowExposed(window))
        return fail(QStringLiteral("the window was never shown"));
    QQuickItem *screen = nullptr; // the shell loads beneath the splash face
    // The assignment inside the condition is intended: each poll searches again, and the item
    // found last stays in `screen`.
    waitFor([&] { return (screen = findItem(window->contentItem(), QString::fromLatin1(scene.screen))); });
    QObject *state = screen ? screen->property("screenState").value<QObject *>() : nullptr;
    QTest::qWait(600);
    // Set before `prepare`, because the messages to be kept are mostly raised by it. 600000 ms is
    // ten minutes.
    if (QObject *bar = findItem(window->contentItem(), QStringLiteral("messages")))
        bar->setProperty("duration", 600000); // a message stays for the pictures
    if (scene.prepare && !scene.prepare(window, state))
        return fail(QStringLiteral("could not bring %1 into shape").arg(QString::fromLatin1(scene.name)));

    // Keeps the failure of one size while the other is still drawn, so a single bad picture fails
    // the run without costing the second.
    int status = 0;
    // Both sizes come from the same live window, so the state that `prepare` reached carries over
    // and the flow is not repeated.
    for (const QSize size : {QSize(420, 760), QSize(1280, 800)}) {
        window->resize(size);
        QTest::qWait(900); // transitions and popups settle
        const QImage image = window->grabWindow();
        // connect-idle in zh at the first size becomes connect-idle-zh-420x760.png.
        const QString file = QDir(outDir).filePath(QStringLiteral("%1-%2-%3x%4.png")
                                                       .arg(QString::fromLatin1(scene.name), lang)
                                                       .arg(size.width())
                                                       .arg(size.height()));
        if (image.isNull() || !image.save(file)) {
            status = fail(QStringLiteral("could not write ") + file);
            continue;
        }
        QTextStream(stdout) << file << '\n';
    }
    // Waits for the VPN service to shut down while the namespace, the server and the support
    // directory still exist, since a running openvpn depends on them.
    QCoro::waitFor(VpnService::instance().dispose());
    return status;
}

} // namespace

// The program has two roles. Started with --scene and three more arguments it is a child that
// draws one scene in one language; otherwise it is the parent, which lists the scenes and hands
// them to driveScenes.
int main(int argc, char *argv[])
{
    // argc is 5 for the program, --scene, the scene name, the language and the output directory.
    if (argc == 5 && qstrcmp(argv[1], "--scene") == 0) {
        QGuiApplication app(argc, argv);
        applyAppLook();
        for (const Scene &scene : scenes())
            if (QString::fromLatin1(scene.name) == QString::fromLocal8Bit(argv[2])) {
                const int rc = renderScene(scene, QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
                // Repeater delegates go by deleteLater when the engine does; they must go
                // before the application, or their fonts outlive it.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return rc;
            }
        return fail(QStringLiteral("no scene ") + QString::fromLocal8Bit(argv[2]));
    }

    // The parent draws nothing, so it makes a QCoreApplication, which needs no display.
    QCoreApplication app(argc, argv);
    QStringList names;
    for (const Scene &scene : scenes())
        names << QString::fromLatin1(scene.name);
    // One child per scene and language: each starts from a fresh VPN service and session.
    return driveScenes(
        "render_connect", names, 121, std::chrono::minutes(3), [](const QString &scene, const QString &outDir) {
            // The order must match how the child reads its arguments: scene, language, output
            // directory. Each scene gives two runs, zh and en.
            return QList<QStringList>{{scene, QStringLiteral("zh"), outDir}, {scene, QStringLiteral("en"), outDir}};
        });
}
