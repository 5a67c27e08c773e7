#include "app/application.h"

#include "app/app_look.h"
#include "core/fire_and_forget.h"
#include "core/log.h"
#include "app/quit_triggers.h"
#include "app/startup.h"
#include "core/build_settings.h"
#include "backend/backend_client.h"
#include "desktop/autostart.h"
#include "desktop/desktop_presence.h"
#include "desktop/log_file.h"
#include "desktop/secret_mask.h"
#include "desktop/single_instance.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int runTarvolixApp(int argc, char *argv[], const std::function<void(QQmlApplicationEngine &)> &onLoaded)
{
    QGuiApplication app(argc, argv);
    tvxlog::keepLinesPlain();
    QGuiApplication::setApplicationName(QStringLiteral("tarvolix-vpn"));
    QGuiApplication::setOrganizationName(QStringLiteral("Tarvolix"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("TarvolixVPN"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TVX_APP_VERSION));

    // Everything logged from here on also lands, masked, in the rotating log file.
    secretmask::registerSecret(BuildSettings::anonKey());
    logfile::install({logfile::defaultDirectory()});

    // One instance per user: a second start shows the first one's window and ends.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::handedOver) {
        tvxlog::line(lcApp, "main", QStringLiteral("another instance runs; asked it to show its window"));
        return 0;
    }
    DesktopPresence *desktop = DesktopPresence::instance();
    QObject::connect(&instance, &SingleInstance::activated, desktop, &DesktopPresence::showWindow);
    desktop->setStartedAtLogin(QCoreApplication::arguments().contains(QLatin1String(autostart::autostartArgument)));

    applyAppLook();
    const QuitTriggers quitTriggers;

    int code = 0;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
            Qt::QueuedConnection);
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tarvolix/qml/app/Main.qml")));
        if (onLoaded)
            onLoaded(engine);

        // The window is up; the sequence runs behind the splash.
        fireAndForget(Startup::instance()->run(), "main");
        code = QGuiApplication::exec();
    }
    // A session change still on its way to the store (a keyring asking first) gets a moment to land.
    if (BackendClient *client = BackendClient::instance())
        QCoro::waitFor(client->flushStore(std::chrono::seconds(5)));
    // Items the engine released late (list delegates) still hold fonts: free them while the
    // application, and so the font database, still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
