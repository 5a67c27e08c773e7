#include "app/application.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(TarvolixPlugin)

int main(int argc, char *argv[])
{
    // The desktop entry's name is the Wayland app id; the icon is looked up once the app exists.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tarvolix.vpn"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarvolix-vpn")));
    return runTarvolixApp(argc, argv);
}
