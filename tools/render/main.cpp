// render <out-dir> [scene ...]
//
// Writes <out-dir>/<scene>-<zh|en>-<width>x<height>.png for each scene (all of
// them when none is named) at 420x760 and 1280x800, the way a reviewer looks at
// them. The scenes are the tables in scenes_entry.cpp, scenes_connect.cpp and
// scenes_console.cpp.
// Each runs in a child process against a fresh development service, drawn with
// the GPU renderer on an X display: the one of $DISPLAY, or an Xvfb this
// command starts. As root with /dev/net/tun the tunnel scenes use real openvpn
// in a namespace made here: linked to the service's OpenVPN server, or linked
// to nothing.
#include "scene.h"

#include "await_task.h"
#include "netns.h"
#include "scene_driver.h"
#include "test_env.h"

#include "app/app_look.h"
#include "backend/backend_client.h"
#include "l10n/my_app_state.h"
#include "platform/vpn_platform.h"
#include "services/app_updater.h"
#include "services/config_service.h"
#include "vpn/vpn_engine_macos.h"
#include "vpn/vpn_service.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <memory>

Q_IMPORT_QML_PLUGIN(TarvolixPlugin)

namespace {

QList<Scene> allScenes()
{
    return entryScenes() + connectScenes() + consoleScenes();
}

const Scene *sceneNamed(const QString &name)
{
    static const QList<Scene> all = allScenes();
    for (const Scene &scene : all)
        if (QString::fromLatin1(scene.name) == name)
            return &scene;
    return nullptr;
}

int fail(const QString &why)
{
    QTextStream(stderr) << "render: " << why << '\n';
    return 1;
}

// The engine every scene gets: openvpn runs in `ns` (when there is one), its
// files in `support`.
void useEngine(const NetNamespace *ns, const QString &support)
{
    VpnPlatform platform = VpnPlatform::current();
    if (ns)
        platform.commandPrefix = ns->execPrefix();
    platform.supportDirAbsolute = support;
    platform.runBase = support + QStringLiteral("/run");
    VpnService::instance().engineFactory = [platform] { return std::make_shared<MacOsVpnEngine>(platform); };
}

// Links `ns` to the service's OpenVPN server, at the address its profiles name.
bool linkToOpenvpn(NetNamespace &ns, const DevServer &server)
{
    const IssuedConfig probe = awaitTask(ConfigService::issue(QStringLiteral("hk-1")));
    const auto remote = QRegularExpression(QStringLiteral("(?m)^remote\\s+(\\S+)")).match(probe.config);
    return remote.hasMatch() && ns.linkTo(server.openvpnNamespace(), remote.captured(1));
}

// The window's pictures at both sizes in each language, in the order given.
int grab(QQuickWindow *window, const Scene &scene, const QStringList &languages, const QString &outDir)
{
    int status = 0;
    for (const QString &lang : languages) {
        MyAppState::instance()->setLocale(lang);
        for (const QSize size : {QSize(420, 760), QSize(1280, 800)}) {
            window->resize(size);
            QTest::qWait(900); // transitions, popups, the pager and the language pill settle
            const QImage image = window->grabWindow();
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
    }
    return status;
}

// One scene in this process. With one language it is set first, so that
// messages the flows show come in it too.
int renderScene(const Scene &scene, const QStringList &languages, const QString &outDir)
{
    if (languages.size() == 1)
        MyAppState::instance()->setLocale(languages.first());
    TestEnv env;
    QTemporaryDir support;
    if (!env.isolate() || !support.isValid())
        return fail(QStringLiteral("no temporary folder"));
    if (scene.tunnel != Tunnel::none && !NetNamespace::missingPrerequisite().isEmpty())
        return fail(QStringLiteral("%1 needs a real tunnel: %2")
                        .arg(QString::fromLatin1(scene.name), NetNamespace::missingPrerequisite()));
    QStringList serverArgs = scene.serverArgs;
    if (scene.tunnel == Tunnel::linked)
        serverArgs << QStringLiteral("--openvpn");
    DevServer &server = env.startServer(serverArgs);
    if (!server.isReady())
        return fail(QStringLiteral("the development service did not start"));
    AppUpdater::setManifestUrlForTesting(server.siteUrl() + QStringLiteral("/version.json"));
    BackendClient *client = env.openSharedClient();
    if (scene.email) {
        const QString email = QString::fromLatin1(scene.email);
        try {
            awaitTask(client->signInWithPassword(email, TestEnv::passwordOf(email)));
        } catch (...) {
            return fail(QStringLiteral("could not sign in as ") + email);
        }
    }

    std::unique_ptr<NetNamespace> ns;
    if (scene.tunnel != Tunnel::none) {
        ns = std::make_unique<NetNamespace>();
        if (!ns->isValid())
            return fail(ns->error());
    }
    if (scene.tunnel == Tunnel::linked && !linkToOpenvpn(*ns, server))
        return fail(QStringLiteral("could not reach the OpenVPN server: ") + ns->error());
    useEngine(ns.get(), support.path());
    if (scene.before)
        scene.before(server);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Screens.qml names each screen as its type without "Screen": LoginScreen is
    // "login".
    QString screenKey = QString::fromLatin1(scene.initial ? scene.initial : scene.screen);
    if (!scene.initial) {
        screenKey.chop(6);
        screenKey[0] = screenKey[0].toLower();
    }
    engine.setInitialProperties({{QStringLiteral("initialScreen"), screenKey}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tarvolix/qml/app/Main.qml")));
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return fail(QStringLiteral("Main.qml did not load"));
    window->resize(420, 760);
    if (!QTest::qWaitForWindowExposed(window))
        return fail(QStringLiteral("the window was never shown"));
    // The shell loads beneath the splash face.
    waitFor([&] { return findItem(window, QString::fromLatin1(scene.screen)) != nullptr; });
    QTest::qWait(600);
    if (QObject *bar = findItem(window, QStringLiteral("messages")))
        bar->setProperty("duration", 600000); // a message stays for the pictures
    const Stage stage{window, stateOf(window, QString::fromLatin1(scene.screen)), server};
    if (scene.prepare && !scene.prepare(stage))
        return fail(QStringLiteral("could not bring %1 into shape").arg(QString::fromLatin1(scene.name)));

    const int status = grab(window, scene, languages, outDir);
    awaitTask(VpnService::instance().dispose());
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    // A child draws one scene: render --scene <name> <zh|en|zh,en> <out-dir>
    if (argc == 5 && qstrcmp(argv[1], "--scene") == 0) {
        QGuiApplication app(argc, argv);
        applyAppLook();
        const Scene *scene = sceneNamed(QString::fromLocal8Bit(argv[2]));
        if (!scene)
            return fail(QStringLiteral("no scene ") + QString::fromLocal8Bit(argv[2]));
        const int code = renderScene(*scene, QString::fromLocal8Bit(argv[3]).split(QLatin1Char(',')),
                                     QString::fromLocal8Bit(argv[4]));
        // Items the engine released late (Repeater delegates) still hold fonts:
        // free them while the application, and so the font database, still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return code;
    }

    QCoreApplication app(argc, argv);
    QStringList names;
    for (const Scene &scene : allScenes())
        names << QString::fromLatin1(scene.name);
    return driveScenes("render", names, 91, std::chrono::minutes(3), [](const QString &name, const QString &outDir) {
        const Scene *scene = sceneNamed(name);
        if (scene && scene->languages == Languages::eachRun)
            return QList<QStringList>{{name, QStringLiteral("zh"), outDir}, {name, QStringLiteral("en"), outDir}};
        return QList<QStringList>{{name, QStringLiteral("zh,en"), outDir}}; // an unknown name's child says so
    });
}
