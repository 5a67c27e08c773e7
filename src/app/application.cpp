#include "app/application.h"

#include "app/fire_and_forget.h"
#include "app/log.h"
#include "app/startup.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int runTarvolixApp(int argc, char *argv[], const std::function<void(QQmlApplicationEngine &)> &onLoaded)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tarvolix-vpn"));
    QGuiApplication::setOrganizationName(QStringLiteral("Tarvolix"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("TarvolixVPN"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TVX_APP_VERSION));
    // Style, theme and accent come from :/qtquickcontrols2.conf; the window font from here, so no
    // control has to exist before the first frame.
    QQuickStyle::setStyle(QStringLiteral("Material"));
#ifdef Q_OS_MACOS
    QGuiApplication::setFont(QFont(QStringLiteral("PingFang SC")));
#else
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
#endif
    if (QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")) < 0)
        tvxlog::line("main", QStringLiteral("icon font missing from the build; icons fall back to text"));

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
