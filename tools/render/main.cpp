// render <out-dir> [scene ...]
//
// Writes <out-dir>/<scene>-<zh|en>-<width>x<height>.png for each scene of the entry screens
// (all of them when none is named) at 420x760 and 1280x800, the way a reviewer looks at them.
// Each scene runs in a child process of its own against a fresh development service, drawn
// with the GPU renderer on an X display: the one of $DISPLAY, or an Xvfb this command starts.
#include "devserver_fixture.h"
#include "scene_driver.h"

#include "l10n/my_app_state.h"
#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "services/auth_service.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include "app/app_look.h"
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QCoroTask>

#include <cstdio>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(TarvolixPlugin)

namespace {

struct Scene {
    const char *name;
    const char *screen;                                       // the first screen of the stack
    QStringList serverArgs;                                   // extra devserver arguments
    std::function<bool(QQuickWindow *, DevServer &)> prepare; // drives the screen to the state shown
    const char *user = nullptr; // signed in before the first screen opens (password: <name>-password-1)
};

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

QQuickItem *screenItem(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

bool setText(QQuickWindow *window, const QString &field, const QString &text)
{
    QQuickItem *item = findItem(window->contentItem(), field);
    return item && item->setProperty("text", text);
}

QObject *stateOf(QQuickWindow *window, const QString &screen)
{
    QQuickItem *item = screenItem(window, screen);
    return item ? item->property("screenState").value<QObject *>() : nullptr;
}

bool waitFor(const std::function<bool()> &condition, int ms = 10000)
{
    return QTest::qWaitFor(condition, ms);
}

// Shows the "service unreachable" note as start-up does while no endpoint answers.
bool unreachable(QQuickWindow *window)
{
    QQuickItem *notice = findItem(window->contentItem(), QStringLiteral("serviceNotice"));
    return notice && notice->setProperty("reachable", false);
}

// Waits until the named screen's state has finished loading.
bool loaded(QQuickWindow *window, const QString &screen, const char *flag)
{
    return waitFor([&] {
        QObject *state = stateOf(window, screen);
        return state && !state->property(flag).toBool();
    });
}

// Registers a fresh account and waits for the plans page, loaded or not.
bool registerToPlans(QQuickWindow *window, bool waitForPlans)
{
    const QString email = QStringLiteral("render-%1@tarvolix.test").arg(QDateTime::currentMSecsSinceEpoch());
    if (!setText(window, QStringLiteral("nameField"), QStringLiteral("Render Check"))
        || !setText(window, QStringLiteral("emailField"), email)
        || !setText(window, QStringLiteral("passwordField"), QStringLiteral("render-password-1")))
        return false;
    QObject *state = stateOf(window, QStringLiteral("RegisterScreen"));
    if (!state || !QMetaObject::invokeMethod(state, "submitDetails"))
        return false;
    if (!waitFor([&] { return state->property("step").toInt() == 1; }))
        return false;
    return !waitForPlans || waitFor([&] { return !state->property("plansLoading").toBool(); });
}

const QList<Scene> &scenes()
{
    static const QList<Scene> all{
        {"splash", "SplashScreen", {}, nullptr},
        {"welcome", "WelcomeScreen", {}, nullptr},
        {"login", "LoginScreen", {}, nullptr},
        {"login-message",
         "LoginScreen",
         {},
         [](QQuickWindow *w, DevServer &) {
             QObject *nav = findItem(w->contentItem(), QStringLiteral("messages"));
             if (nav)
                 nav->setProperty("duration", 600000);
             setText(w, QStringLiteral("emailField"), QStringLiteral("demo@tarvolix.test"));
             setText(w, QStringLiteral("passwordField"), QStringLiteral("not-the-password"));
             QObject *state = stateOf(w, QStringLiteral("LoginScreen"));
             return state && QMetaObject::invokeMethod(state, "signIn")
                 && waitFor([&] { return nav && nav->property("showing").toBool(); });
         }},
        {"welcome-unreachable", "WelcomeScreen", {}, [](QQuickWindow *w, DevServer &) { return unreachable(w); }},
        {"login-unreachable", "LoginScreen", {}, [](QQuickWindow *w, DevServer &) { return unreachable(w); }},
        {"register", "RegisterScreen", {}, nullptr},
        {"register-unreachable", "RegisterScreen", {}, [](QQuickWindow *w, DevServer &) { return unreachable(w); }},
        {"register-loading",
         "RegisterScreen",
         {},
         [](QQuickWindow *w, DevServer &server) {
             server.fault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/rest/v1/plans")},
                                      {QStringLiteral("delay_ms"), 60000}});
             return registerToPlans(w, false);
         }},
        {"register-plans", "RegisterScreen", {}, [](QQuickWindow *w, DevServer &) { return registerToPlans(w, true); }},
        {"register-noplans",
         "RegisterScreen",
         {},
         [](QQuickWindow *w, DevServer &server) {
             server.fault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/rest/v1/plans")},
                                      {QStringLiteral("status"), 500}});
             return registerToPlans(w, true);
         }},
        {"register-confirm",
         "RegisterScreen",
         {QStringLiteral("--confirm-email")},
         [](QQuickWindow *w, DevServer &) {
             setText(w, QStringLiteral("nameField"), QStringLiteral("Render Check"));
             setText(w, QStringLiteral("emailField"), QStringLiteral("  new.reader@tarvolix.test "));
             setText(w, QStringLiteral("passwordField"), QStringLiteral("render-password-1"));
             QObject *state = stateOf(w, QStringLiteral("RegisterScreen"));
             return state && QMetaObject::invokeMethod(state, "submitDetails")
                 && waitFor([&] { return state->property("confirmation").toBool(); });
         }},
        {"signed-in",
         "LoginScreen",
         {},
         [](QQuickWindow *w, DevServer &) {
             setText(w, QStringLiteral("emailField"), QStringLiteral("demo@tarvolix.test"));
             setText(w, QStringLiteral("passwordField"), QStringLiteral("demo-password-1"));
             QObject *state = stateOf(w, QStringLiteral("LoginScreen"));
             return state && QMetaObject::invokeMethod(state, "signIn")
                 && waitFor([&] { return screenItem(w, QStringLiteral("ConnectScreen")); });
         }},
        {"subscribe",
         "SubscribeScreen",
         {},
         [](QQuickWindow *w, DevServer &) { return loaded(w, QStringLiteral("SubscribeScreen"), "plansLoading"); },
         "demo@tarvolix.test"},
        {"subscribe-free",
         "SubscribeScreen",
         {},
         [](QQuickWindow *w, DevServer &) { return loaded(w, QStringLiteral("SubscribeScreen"), "plansLoading"); },
         "free@tarvolix.test"},
        {"subscribe-loading", "SubscribeScreen", {}, nullptr, "demo@tarvolix.test"},
        {"proxy",
         "ProxySubscriptionScreen",
         {},
         [](QQuickWindow *w, DevServer &) { return loaded(w, QStringLiteral("ProxySubscriptionScreen"), "loading"); },
         "demo@tarvolix.test"},
        {"proxy-disabled",
         "ProxySubscriptionScreen",
         {},
         [](QQuickWindow *w, DevServer &) { return loaded(w, QStringLiteral("ProxySubscriptionScreen"), "loading"); },
         "full@tarvolix.test"},
        {"console", "ConsolePlaceholder", {}, nullptr},
    };
    return all;
}

int fail(const QString &why)
{
    QTextStream(stderr) << "render: " << why << '\n';
    return 1;
}

// One scene, in this process: both languages, both sizes.
int renderScene(const Scene &scene, const QString &outDir)
{
    QTemporaryDir config;
    qputenv("TVX_CONFIG_DIR", config.path().toUtf8());
    SecureStore::setServiceNameForTesting(QStringLiteral("TarvolixVPN-render"));
    DevServer server(scene.serverArgs);
    if (!server.isReady())
        return fail(QStringLiteral("the development service did not start"));
    QCoro::waitFor(BackendClient::initialize(server.directUrl(), server.anonKey()));
    if (scene.user) {
        const QString email = QString::fromLatin1(scene.user);
        const QVariantMap session = QCoro::waitFor(
            AuthService::login(email, email.section(QLatin1Char('@'), 0, 0) + QStringLiteral("-password-1")));
        if (!session.contains(QStringLiteral("token")))
            return fail(QStringLiteral("could not sign in as ") + email);
    }
    // Placeholders keep loading for as long as the picture takes.
    if (QByteArray(scene.name).endsWith("-loading") && QByteArray(scene.screen) == "SubscribeScreen")
        server.fault(QJsonObject{{QStringLiteral("path"), QStringLiteral("/rest/v1/plans")},
                                 {QStringLiteral("delay_ms"), 60000}});

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Screens.qml names each screen as its type without "Screen": LoginScreen is "login".
    QString screenKey = QString::fromLatin1(scene.screen).chopped(6);
    screenKey[0] = screenKey[0].toLower();
    engine.setInitialProperties({{QStringLiteral("initialScreen"), screenKey}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tarvolix/qml/app/Main.qml")));
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return fail(QStringLiteral("Main.qml did not load"));
    window->resize(420, 760);
    if (!QTest::qWaitForWindowExposed(window))
        return fail(QStringLiteral("the window was never shown"));
    QTest::qWait(400);
    if (scene.prepare && !scene.prepare(window, server))
        return fail(QStringLiteral("could not bring %1 into shape").arg(QString::fromLatin1(scene.name)));

    const QList<QSize> sizes{{420, 760}, {1280, 800}};
    for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
        MyAppState::instance()->setLocale(lang);
        for (const QSize &size : sizes) {
            window->resize(size);
            QTest::qWait(900); // transitions, the pager and the language pill settle
            const QImage image = window->grabWindow();
            const QString file = QDir(outDir).filePath(QStringLiteral("%1-%2-%3x%4.png")
                                                           .arg(QString::fromLatin1(scene.name), lang)
                                                           .arg(size.width())
                                                           .arg(size.height()));
            if (image.isNull() || !image.save(file))
                return fail(QStringLiteral("could not write ") + file);
            QTextStream(stdout) << file << '\n';
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A child draws one scene: render --scene <name> <out-dir>
    if (argc == 4 && qstrcmp(argv[1], "--scene") == 0) {
        QGuiApplication app(argc, argv);
        applyAppLook();
        for (const Scene &scene : scenes()) {
            if (QString::fromLatin1(scene.name) == QString::fromLocal8Bit(argv[2])) {
                const int code = renderScene(scene, QString::fromLocal8Bit(argv[3]));
                // Items the engine released late still hold fonts: free them while the
                // application, and so the font database, still exists.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return code;
            }
        }
        return fail(QStringLiteral("no scene ") + QString::fromLocal8Bit(argv[2]));
    }

    QCoreApplication app(argc, argv);
    QStringList names;
    for (const Scene &scene : scenes())
        names << QString::fromLatin1(scene.name);
    // One child per scene; it draws both languages.
    return driveScenes("render", names, 91, std::chrono::minutes(2), [](const QString &scene, const QString &outDir) {
        return QList<QStringList>{{scene, outDir}};
    });
}
