// The entry screens: splash, welcome, sign-in and registration. They open
// signed out, and one run shows each language in turn.
#include "scene.h"

#include "core/build_settings.h"
#include "devserver_fixture.h"
#include "platform/desktop_platform.h"
#include "screens/console/console_shell_state.h"

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Shows the "service unreachable" note as start-up does while no endpoint
// answers.
bool unreachable(const Stage &s)
{
    // Searches the whole window by object name. A missing note makes the helper answer false, and
    // so does a note that does not declare "reachable", because setProperty reports success only
    // for a declared property.
    QQuickItem *notice = findItem(s.window, QStringLiteral("serviceNotice"));
    return notice && notice->setProperty("reachable", false);
}

bool fillRegistration(QQuickWindow *window, const QString &email)
{
    // The && chain stops at the first field that cannot be filled, so a true answer means that all
    // three fields took their text.
    return setText(window, QStringLiteral("nameField"), QStringLiteral("Render Check"))
        && setText(window, QStringLiteral("emailField"), email)
        && setText(window, QStringLiteral("passwordField"), QStringLiteral("render-password-1"));
}

// Registers a fresh account and waits for the plans page, loaded or not.
bool registerToPlans(const Stage &s, bool waitForPlans)
{
    // The millisecond clock goes into the address, so a later scene or run registers a different
    // account instead of meeting one that already exists.
    const QString email = QStringLiteral("render-%1@tarvolix.test").arg(QDateTime::currentMSecsSinceEpoch());
    if (!fillRegistration(s.window, email) || !call(s.state, "submitDetails"))
        return false;
    // submitDetails returns before the registration is settled, so the move to step 1 is awaited
    // as the sign of success. Checking plansLoading earlier could read a false that only means the
    // load has not begun.
    if (!waitFor([&] { return s.state->property("step").toInt() == 1; }))
        return false;
    // With waitForPlans false the answer comes as soon as step 1 is reached, which lets
    // "register-loading" be shown while the plans are still on their way. With true, a failed load
    // also ends the wait, since only plansLoading is tested and not whether any plans arrived.
    return !waitForPlans || waitFor([&] { return !s.state->property("plansLoading").toBool(); });
}

// The caller's done decides what counts as finished, so the same steps serve a refused sign-in (a
// message appears) and an accepted one (the next screen appears). The account is fixed and only
// the password varies.
bool signIn(const Stage &s, const QString &password, const std::function<bool()> &done)
{
    setText(s.window, QStringLiteral("emailField"), QStringLiteral("demo@tarvolix.test"));
    setText(s.window, QStringLiteral("passwordField"), password);
    return call(s.state, "signIn") && waitFor(done);
}

constexpr Languages oneRun = Languages::oneRun;

// The payment page "opens" nowhere: the screen waits for it as it would for a browser.
void noBrowser()
{
    // Answering true reports the page as opened, so the purchase goes on to its waiting state. The
    // opener is shared by the whole process, so it has to be replaced before a purchase starts.
    DesktopPlatform::setUrlOpenerForTesting([](const QUrl &) { return true; });
}

// Takes a plain QObject, so it works on a screen's own state as well as on the console's plans
// section, and can be handed to buyInConsole as its done step. A null state, or one without a
// checkout object, answers false at once instead of waiting.
bool checkoutWaits(QObject *state)
{
    QObject *checkout = state ? state->property("checkout").value<QObject *>() : nullptr;
    return checkout && waitFor([checkout] { return checkout->property("waiting").toBool(); });
}

// The console's plans section, loaded.
QObject *plansSection(const Stage &s)
{
    // The cast gives null for a null state as well as for one of another type, so a scene that
    // opened some other screen stops here.
    auto *shell = qobject_cast<ConsoleShellState *>(s.state);
    if (!shell)
        return nullptr;
    // The section is switched before its state is looked up, since sectionBody's "item" is
    // whatever that section has put there.
    shell->go(ConsoleSection::plans);
    QQuickItem *body = findItem(s.window, QStringLiteral("sectionBody"));
    // Reads the chain afresh on each call: sectionBody, its current item, then that item's
    // screenState. A pointer kept from before the section changed could belong to an item that is
    // gone. Any missing link gives null.
    const auto state = [body]() -> QObject * {
        QQuickItem *item = body ? body->property("item").value<QQuickItem *>() : nullptr;
        return item ? item->property("screenState").value<QObject *>() : nullptr;
    };
    // A null state counts as not ready yet, so this covers both the section being created and its
    // plans being read. A failed read also ends the loading, and "console-plans-unavailable"
    // relies on that.
    if (!waitFor([&] { return state() && !state()->property("loading").toBool(); }))
        return nullptr;
    return state();
}

// Buys the console's second plan (the first paid one).
bool buyInConsole(const Stage &s, const std::function<bool(QObject *)> &done)
{
    noBrowser();
    QObject *section = plansSection(s);
    // Plans are counted from 0, so 1 is the second. invokeMethod only tells that the call was
    // made, not how the purchase went; done waits for that outcome on the same section object.
    return section && QMetaObject::invokeMethod(section, "purchase", Q_ARG(int, 1)) && done(section);
}

// Shared frame for the console scenes: the same screen and account, with only the preparation and
// the optional server set-up differing. The languages field is not set here, so these scenes keep
// Scene's own default, unlike the others in the list.
Scene plansScene(const char *name, std::function<bool(const Stage &)> prepare,
                 std::function<void(DevServer &)> before = {})
{
    return {.name = name,
            .screen = "ConsoleShell",
            .initial = "console",
            .email = "free@tarvolix.test",
            .before = std::move(before),
            .prepare = std::move(prepare)};
}

} // namespace

const QList<Scene> &entryScenes()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference. Designated initialisers must follow the order in which Scene declares its fields,
    // so a new entry has to keep that order too.
    static const QList<Scene> all{
        {.name = "splash", .screen = "SplashScreen", .languages = oneRun},
        {.name = "welcome", .screen = "WelcomeScreen", .languages = oneRun},
        {.name = "login", .screen = "LoginScreen", .languages = oneRun},
        {.name = "login-message",
         .screen = "LoginScreen",
         .languages = oneRun,
         .prepare =
             [](const Stage &s) {
                 // The bar is found before signing in, so a screen without one fails here instead
                 // of after a full wait.
                 QObject *bar = findItem(s.window, QStringLiteral("messages"));
                 return bar && signIn(s, QStringLiteral("not-the-password"), [bar] {
                            return bar->property("showing").toBool();
                        });
             }},
        // Refused as unconfirmed: the offer to send the confirmation again.
        {.name = "login-unconfirmed",
         .screen = "LoginScreen",
         .languages = oneRun,
         .prepare =
             [](const Stage &s) {
                 // Fills the form itself because signIn always types the demo account's address,
                 // and this refusal needs the unconfirmed one.
                 setText(s.window, QStringLiteral("emailField"), QStringLiteral("unconfirmed@tarvolix.test"));
                 setText(s.window, QStringLiteral("passwordField"), QStringLiteral("unconfirmed-password-1"));
                 // A non-empty unconfirmedAddress is what sets this refusal apart from a wrong
                 // password, so the wait is on that and not on a message.
                 return call(s.state, "signIn")
                     && waitFor([&] { return !s.state->property("unconfirmedAddress").toString().isEmpty(); });
             }},
        {.name = "welcome-unreachable", .screen = "WelcomeScreen", .languages = oneRun, .prepare = unreachable},
        {.name = "login-unreachable", .screen = "LoginScreen", .languages = oneRun, .prepare = unreachable},
        {.name = "register", .screen = "RegisterScreen", .languages = oneRun},
        {.name = "register-unreachable", .screen = "RegisterScreen", .languages = oneRun, .prepare = unreachable},
        {.name = "register-loading",
         .screen = "RegisterScreen",
         .languages = oneRun,
         .before = [](DevServer &d) { d.fault(fault("/rest/v1/plans", 0, 60000)); },
         .prepare = [](const Stage &s) { return registerToPlans(s, false); }},
        {.name = "register-plans",
         .screen = "RegisterScreen",
         .languages = oneRun,
         .prepare = [](const Stage &s) { return registerToPlans(s, true); }},
        // A paid plan chosen and "Get Started": the wait for the payment in the browser.
        {.name = "register-plans-wait",
         .screen = "RegisterScreen",
         .languages = oneRun,
         .prepare =
             [](const Stage &s) {
                 noBrowser();
                 // The order matters: the account must exist and the plans be loaded before one
                 // can be selected by id, and finish acts on that selection. Each && stops the
                 // chain when its step fails.
                 return registerToPlans(s, true)
                     && QMetaObject::invokeMethod(s.state, "selectPlan",
                                                  Q_ARG(QString, QStringLiteral("basic-monthly")))
                     && call(s.state, "finish") && checkoutWaits(s.state);
             }},
        {.name = "register-noplans",
         .screen = "RegisterScreen",
         .languages = oneRun,
         .before = [](DevServer &d) { d.fault(fault("/rest/v1/plans", 500)); },
         .prepare = [](const Stage &s) { return registerToPlans(s, true); }},
        {.name = "register-confirm",
         .screen = "RegisterScreen",
         .languages = oneRun,
         .serverArgs = {QStringLiteral("--confirm-email")},
         .prepare =
             [](const Stage &s) {
                 // The address is typed with blanks around it, so the scene succeeds only if such
                 // input still gets through submitDetails to the confirmation state.
                 return fillRegistration(s.window, QStringLiteral("  new.reader@tarvolix.test "))
                     && call(s.state, "submitDetails")
                     && waitFor([&] { return s.state->property("confirmation").toBool(); });
             }},
        // The service publishes the installed version: the connect screen offers no update.
        {.name = "signed-in",
         .screen = "LoginScreen",
         .languages = oneRun,
         .serverArgs = {QStringLiteral("--release-version"), BuildSettings::appVersion()},
         .prepare =
             [](const Stage &s) {
                 // ConnectScreen is searched for on every poll because it appears only after the
                 // sign-in has succeeded.
                 return signIn(s, QStringLiteral("demo-password-1"),
                               [&] { return findItem(s.window, QStringLiteral("ConnectScreen")) != nullptr; });
             }},
        {.name = "subscribe-free",
         .screen = "SubscribeScreen",
         .email = "free@tarvolix.test",
         .languages = oneRun,
         .prepare =
             [](const Stage &s) {
                 return s.state && waitFor([&] { return !s.state->property("plansLoading").toBool(); });
             }},
        {.name = "subscribe-wait",
         .screen = "SubscribeScreen",
         .email = "free@tarvolix.test",
         .languages = oneRun,
         .prepare =
             [](const Stage &s) {
                 noBrowser();
                 // The purchase names its plan by position, so the list must have finished loading
                 // before index 1 can mean anything.
                 return s.state && waitFor([&] { return !s.state->property("plansLoading").toBool(); })
                     && QMetaObject::invokeMethod(s.state, "purchase", Q_ARG(int, 1)) && checkoutWaits(s.state);
             }},
        plansScene(
            "console-plans-unavailable", [](const Stage &s) { return plansSection(s) != nullptr; },
            [](DevServer &d) { d.fault(fault("/rest/v1/plans", 500)); }),
        plansScene("console-plans-wait", [](const Stage &s) { return buyInConsole(s, checkoutWaits); }),
        // Checkout not set up on the service: the purchase says so, and the notice appears.
        plansScene(
            "console-plans-notice",
            [](const Stage &s) {
                // The section comes from buyInConsole, already loaded and with the purchase
                // started, so only the notice is left to wait for.
                return buyInConsole(s, [](QObject *section) {
                    return waitFor([section] { return section->property("showsPaymentNotice").toBool(); });
                });
            },
            [](DevServer &d) { d.fault(fault("/functions/v1/create-checkout", 404)); }),
    };
    return all;
}
