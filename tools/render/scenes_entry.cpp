// The entry screens: splash, welcome, sign-in and registration. They open
// signed out, and one run shows each language in turn.
#include "scene.h"

#include "core/build_settings.h"
#include "devserver_fixture.h"

#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Shows the "service unreachable" note as start-up does while no endpoint
// answers.
bool unreachable(const Stage &s)
{
    // A window without the note gives false. setProperty is also false when the item declares no
    // such property, so renaming `reachable` in the QML fails the scene instead of quietly drawing
    // it unchanged.
    QQuickItem *notice = findItem(s.window, QStringLiteral("serviceNotice"));
    return notice && notice->setProperty("reachable", false);
}

// Fills the three fields but submits nothing; the caller does that. The chain stops at the first
// field that cannot be set and returns false.
bool fillRegistration(QQuickWindow *window, const QString &email)
{
    return setText(window, QStringLiteral("nameField"), QStringLiteral("Render Check"))
        && setText(window, QStringLiteral("emailField"), email)
        && setText(window, QStringLiteral("passwordField"), QStringLiteral("render-password-1"));
}

// Registers a fresh account and waits for the plans page, loaded or not.
bool registerToPlans(const Stage &s, bool waitForPlans)
{
    // The millisecond clock gives each registration its own address, so an account left by an
    // earlier one does not collide with it.
    const QString email = QStringLiteral("render-%1@tarvolix.test").arg(QDateTime::currentMSecsSinceEpoch());
    if (!fillRegistration(s.window, email) || !call(s.state, "submitDetails"))
        return false;
    // call() only tells that submitDetails was invoked. Whether the service accepted the account
    // shows here, when the state moves on to step 1.
    if (!waitFor([&] { return s.state->property("step").toInt() == 1; }))
        return false;
    // With waitForPlans false this returns at once, which lets register-loading be drawn while its
    // plans request is held for 60000 ms. With true it waits for loading to end, in success or
    // failure, so register-noplans gets through with its 500 answer.
    return !waitForPlans || waitFor([&] { return !s.state->property("plansLoading").toBool(); });
}

// The caller's `done` decides what counts as the end, so one helper serves both a refused sign-in,
// where a message shows, and an accepted one, where the next screen appears.
bool signIn(const Stage &s, const QString &password, const std::function<bool()> &done)
{
    setText(s.window, QStringLiteral("emailField"), QStringLiteral("demo@tarvolix.test"));
    setText(s.window, QStringLiteral("passwordField"), password);
    return call(s.state, "signIn") && waitFor(done);
}

constexpr Languages oneRun = Languages::oneRun;

} // namespace

const QList<Scene> &entryScenes()
{
    // Built on the first call and shared by later ones. Fields a scene leaves out keep their
    // defaults, and those it names must follow the order in which Scene declares them.
    static const QList<Scene> all{
        {.name = "splash", .screen = "SplashScreen", .languages = oneRun},
        {.name = "welcome", .screen = "WelcomeScreen", .languages = oneRun},
        {.name = "login", .screen = "LoginScreen", .languages = oneRun},
        {.name = "login-message",
         .screen = "LoginScreen",
         .languages = oneRun,
         .prepare =
             [](const Stage &s) {
                 // The bar is looked up before signing in, so a missing bar fails the scene at
                 // once instead of after a timeout.
                 QObject *bar = findItem(s.window, QStringLiteral("messages"));
                 return bar && signIn(s, QStringLiteral("not-the-password"), [bar] {
                            return bar->property("showing").toBool();
                        });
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
                 // The address has two spaces before it and one after, so the scene reaches the
                 // confirmation only if submitDetails copes with them.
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
                 // The screen named above is only where the scene starts: it is ready once
                 // ConnectScreen is found in the window.
                 return signIn(s, QStringLiteral("demo-password-1"),
                               [&] { return findItem(s.window, QStringLiteral("ConnectScreen")) != nullptr; });
             }},
        {.name = "subscribe-free",
         .screen = "SubscribeScreen",
         .email = "free@tarvolix.test",
         .languages = oneRun,
         .prepare =
             [](const Stage &s) {
                 // The state is tested first because the wait reads a property through it.
                 return s.state && waitFor([&] { return !s.state->property("plansLoading").toBool(); });
             }},
    };
    return all;
}
