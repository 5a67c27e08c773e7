// The signed-in screens: connect, subscribe and proxy subscription (the console's are in
// scenes_console.cpp). Each language gets a run of its own, so that the messages the
// flows show come in it too.
#include "scene.h"

#include "vpn/tunnel_blocking.h"

#include "devserver_fixture.h"
#include "core/message_style.h"
#include "platform/desktop_platform.h"
#include "screens/connect/connect_screen_state.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Null when the state is missing or of another type. connectReady checks for that, while select
// uses the result directly and so must come after it.
ConnectScreenState *connectState(QObject *state)
{
    return qobject_cast<ConnectScreenState *>(state);
}

// Selects the server with this id in the connect screen's catalog.
bool select(QObject *state, const QString &id)
{
    ServerSelection *selection = connectState(state)->selection();
    // The catalog arrives asynchronously, so its list is read only once loaded; the wait gives up
    // after the default 15 seconds.
    if (!waitFor([&] { return selection->loaded(); }))
        return false;
    const QList<VpnServerModel> &servers = selection->serverList();
    for (int i = 0; i < servers.size(); ++i)
        if (servers.at(i).id() == id) {
            // The selection takes a position in serverList, not an id, which is why the loop runs
            // by index.
            selection->select(i);
            return true;
        }
    // An id the catalog lacks ends here, and connectTo then never toggles the connection.
    return false;
}

// Ready means three things at once: the catalog is loaded, the plan label is no longer the "…"
// placeholder, and a first stage has been reported. A null state fails immediately instead of
// waiting out the timeout.
bool connectReady(QObject *state)
{
    ConnectScreenState *s = connectState(state);
    return s && waitFor([&] {
               return s->selection()->loaded() && s->plan()->planLabel() != QStringLiteral("…")
                   && s->stage().has_value();
           });
}

// Ready, then a connection to `server` asked for.
bool connectTo(QObject *state, const char *server)
{
    // The order matters: the server has to be selected before the toggle, or the attempt would go
    // to whichever one was selected already.
    return connectReady(state) && select(state, QString::fromLatin1(server)) && call(state, "toggleConnection");
}

// Waits for a boolean property of the state to turn false. A property the state does not have also
// reads as false and would pass at once, so the flag name must be spelled exactly.
bool doneLoading(QObject *state, const char *flag)
{
    return state && waitFor([&] { return !state->property(flag).toBool(); });
}

bool plansLoaded(const Stage &s)
{
    return doneLoading(s.state, "plansLoading");
}

bool proxyLoaded(const Stage &s)
{
    return doneLoading(s.state, "loading");
}

// Like the two above, this has the signature of Scene::prepare, so table entries can name it
// directly.
bool ready(const Stage &s)
{
    return connectReady(s.state);
}

// The popup `name` of the first screen (drawer, sheet, dialog).
QObject *popup(QQuickWindow *window, const char *screen, const char *name)
{
    // Qt Quick popups are objects but not items, so the popup is looked up among the screen's
    // QObject children instead of with findItem.
    QQuickItem *item = findItem(window, QString::fromLatin1(screen));
    return item ? item->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
}

// Scene keeps the bare pointer, so these must outlive the table; string literals do. renderScene
// derives each password from the address.
constexpr const char *demoUser = "demo@tarvolix.test";
constexpr const char *freeUser = "free@tarvolix.test";

} // namespace

const QList<Scene> &connectScenes()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. Designated initialisers must follow the member order of Scene, and fields left
    // out take the defaults there.
    static const QList<Scene> all{
        {.name = "connect-idle",
         .screen = "ConnectScreen",
         .email = demoUser,
         .prepare =
             [](const Stage &s) {
                 // Readiness does not cover the update check, so this also waits until an update
                 // is reported as available.
                 return connectReady(s.state) && waitFor([&] { return connectState(s.state)->update()->available(); });
             }},
        {.name = "connect-busy",
         .screen = "ConnectScreen",
         .email = demoUser,
         .tunnel = Tunnel::unreachable,
         .prepare =
             [](const Stage &s) {
                 return connectTo(s.state, "hk-1") && waitFor([&] {
                            // The stage is optional, and an empty one equals neither value, so
                            // polling simply goes on. Either stage will do, since the attempt may
                            // move from one to the other between polls.
                            const std::optional<VPNStage> stage = connectState(s.state)->stage();
                            return stage == VPNStage::authorizing || stage == VPNStage::connecting;
                        });
             }},
        {.name = "connect-connected",
         .screen = "ConnectScreen",
         .email = demoUser,
         .tunnel = Tunnel::linked,
         .prepare =
             [](const Stage &s) {
                 // A real tunnel gets 45 seconds to come up instead of the default 15. The counter
                 // must then reach 3, so the pictures show a connection that has been running for
                 // a moment.
                 return connectTo(s.state, "hk-1")
                     && waitFor([&] { return s.state->property("isConnected").toBool(); }, 45000)
                     && waitFor([&] { return s.state->property("connectedSeconds").toInt() >= 3; });
             }},
        // The first attempt's profile request fails, the retry's waits: the
        // service is retrying.
        {.name = "connect-reconnecting",
         .screen = "ConnectScreen",
         .email = demoUser,
         .before =
             [](DevServer &d) {
                 QJsonObject once = fault("/functions/v1/vpn-config", 503);
                 // This limits the 503 to a single request. The second rule passes status 0, which
                 // fault() leaves out, so it only delays by 120000 ms. Those two minutes far
                 // outlast the two pictures of a run, each taken after a 900 ms pause.
                 once.insert(QStringLiteral("times"), 1);
                 d.fault(once);
                 d.fault(fault("/functions/v1/vpn-config", 0, 120000));
             },
         .prepare =
             [](const Stage &s) {
                 return connectTo(s.state, "hk-1")
                     && waitFor([&] { return s.state->property("retryAttempt").toInt() == 1; });
             }},
        // Every profile request fails: after its retry the service stops and the
        // error rests.
        {.name = "connect-error",
         .screen = "ConnectScreen",
         .email = demoUser,
         .before = [](DevServer &d) { d.fault(fault("/functions/v1/vpn-config", 503)); },
         .prepare =
             [](const Stage &s) {
                 // Attempt 1 has to be seen first. Not busy with attempt 0 can also describe the
                 // screen before anything has failed, so the later wait alone could pass too
                 // early.
                 QObject *bar = findItem(s.window, QStringLiteral("messages"));
                 return bar && connectTo(s.state, "hk-1")
                     && waitFor([&] { return s.state->property("retryAttempt").toInt() == 1; })
                     && waitFor(
                            [&] {
                                return !s.state->property("isBusy").toBool()
                                    && s.state->property("retryAttempt").toInt() == 0;
                            },
                            60000)
                     // The error takes the place of the retry's notice in the bar.
                     && waitFor([&] {
                            return bar->property("currentStyle").toInt() == static_cast<int>(MessageStyle::error);
                        });
             }},
        // No control-plane endpoint answers: the calm banner, and the sheet says
        // why it is empty.
        {.name = "connect-unreachable",
         .screen = "ConnectScreen",
         .email = demoUser,
         .before =
             [](DevServer &d) {
                 // Both the override and the fault belong in before, which renderScene runs ahead
                 // of loading Main.qml. The override is static, but each scene has its own
                 // process, so it does not reach the others.
                 ConnectScreenState::setReachabilityForTesting([] { return false; });
                 // Status 0 adds no status to the rule; the drop flag inserted next makes it act.
                 // Preparation then waits for the catalog alone, not for the plan label or a stage
                 // as connectReady would.
                 QJsonObject drop = fault("/rest/v1/*", 0);
                 drop.insert(QStringLiteral("drop"), true);
                 d.fault(drop);
             },
         .prepare =
             [](const Stage &s) { return waitFor([&] { return connectState(s.state)->selection()->loaded(); }); }},
        {.name = "connect-sheet-loading",
         .screen = "ConnectScreen",
         .email = demoUser,
         .before = [](DevServer &d) { d.fault(fault("/rest/v1/servers", 0, 120000)); },
         .prepare = [](const Stage &s) { return call(s.state, "showServerPicker"); }},
        {.name = "connect-failure",
         .screen = "ConnectScreen",
         .email = freeUser,
         .prepare =
             [](const Stage &s) {
                 // Only the bar's showing flag is checked, not which message it holds. renderScene
                 // has already stretched the bar's duration to 600000 ms, so the message is still
                 // there for the second size.
                 QObject *bar = findItem(s.window, QStringLiteral("messages"));
                 return bar && connectTo(s.state, "jp-tyo-1")
                     && waitFor([&] { return bar->property("showing").toBool(); });
             }},
        {.name = "connect-soon", .screen = "ConnectScreen", .email = "soon@tarvolix.test", .prepare = ready},
        {.name = "connect-ended", .screen = "ConnectScreen", .email = "expired@tarvolix.test", .prepare = ready},
        {.name = "connect-sheet",
         .screen = "ConnectScreen",
         .email = freeUser,
         .prepare = [](const Stage &s) { return connectReady(s.state) && call(s.state, "showServerPicker"); }},
        {.name = "connect-sheet-empty",
         .screen = "ConnectScreen",
         .email = demoUser,
         .before = [](DevServer &d) { d.fault(fault("/rest/v1/servers", 503)); },
         .prepare = [](const Stage &s) { return connectReady(s.state) && call(s.state, "showServerPicker"); }},
        {.name = "connect-drawer",
         .screen = "ConnectScreen",
         .email = demoUser,
         .prepare =
             [](const Stage &s) {
                 // openDrawer is invoked on the screen item itself, not on its state object as the
                 // server picker is.
                 return connectReady(s.state)
                     && call(findItem(s.window, QStringLiteral("ConnectScreen")), "openDrawer");
             }},
        // The engine's firewall is up and the tunnel is not: the screen says traffic is blocked.
        {.name = "connect-blocking",
         .screen = "ConnectScreen",
         .email = demoUser,
         .prepare =
             [](const Stage &s) {
                 // The flag is set by hand on the shared instance, so this scene needs no tunnel
                 // or firewall.
                 TunnelBlocking::instance()->setActive(true);
                 return connectReady(s.state);
             }},
        {.name = "subscribe", .screen = "SubscribeScreen", .email = demoUser, .prepare = plansLoaded},
        // The plans never come while the pictures are taken.
        {.name = "subscribe-loading",
         .screen = "SubscribeScreen",
         .email = demoUser,
         .before = [](DevServer &d) { d.fault(fault("/rest/v1/plans", 0, 120000)); }},
        {.name = "subscribe-noplans",
         .screen = "SubscribeScreen",
         .email = freeUser,
         .before = [](DevServer &d) { d.fault(fault("/rest/v1/plans", 500)); },
         .prepare = plansLoaded},
        {.name = "subscribe-busy",
         .screen = "SubscribeScreen",
         .email = freeUser,
         .prepare =
             [](const Stage &s) {
                 // Nobody pays at the page: the purchase keeps waiting for the
                 // order.
                 DesktopPlatform::setUrlOpenerForTesting([](const QUrl &) { return true; });
                 // The opener above reports success without launching a browser. The purchase
                 // starts once the plans have loaded, and a non-empty busyPlanId shows that it is
                 // under way.
                 return plansLoaded(s) && QMetaObject::invokeMethod(s.state, "purchase", Q_ARG(int, 2))
                     && waitFor([&] { return !s.state->property("busyPlanId").toString().isEmpty(); });
             }},
        {.name = "subscribe-cancel",
         .screen = "SubscribeScreen",
         .email = demoUser,
         .prepare =
             [](const Stage &s) {
                 // This waits for the subscription's own flag, not the plans' one, before opening
                 // the dialog. If the dialog is not found, popup gives null and call turns that
                 // into a failed scene.
                 return doneLoading(s.state, "subscriptionLoading")
                     && call(popup(s.window, "SubscribeScreen", "cancelDialog"), "open");
             }},
        {.name = "proxy", .screen = "ProxySubscriptionScreen", .email = demoUser, .prepare = proxyLoaded},
        {.name = "proxy-loading",
         .screen = "ProxySubscriptionScreen",
         .email = demoUser,
         .before = [](DevServer &d) { d.fault(fault("/rest/v1/proxy_subscriptions", 0, 120000)); }},
        {.name = "proxy-expired",
         .screen = "ProxySubscriptionScreen",
         .email = "lapsed@tarvolix.test",
         .prepare = proxyLoaded},
        {.name = "proxy-disabled",
         .screen = "ProxySubscriptionScreen",
         .email = "full@tarvolix.test",
         .prepare = proxyLoaded},
        {.name = "proxy-unavailable",
         .screen = "ProxySubscriptionScreen",
         .email = "noplan@tarvolix.test",
         .prepare = proxyLoaded},
    };
    return all;
}
