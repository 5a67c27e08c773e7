#include "app/application.h"

#include "app/app_look.h"
#include "app/fire_and_forget.h"
#include "app/log.h"
#include "app/startup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int runTarvolixApp(int argc, char *argv[], const std::function<void(QQmlApplicationEngine &)> &onLoaded)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tarvolix-vpn"));
    QGuiApplication::setOrganizationName(QStringLiteral("Tarvolix"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("TarvolixVPN"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TVX_APP_VERSION));
    applyAppLook();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tarvolix/qml/Main.qml")));
    if (onLoaded)
        onLoaded(engine);

    // The window is up; the sequence runs behind the splash.
    fireAndForget(Startup::instance()->run(), "main");
    return QGuiApplication::exec();
}
