#include "app/application.h"
#include "app/memory_keeper.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(TarvolixPlugin)

// The icon theme can be asked only once the application exists: this runs as it is made.
static void setWindowIconFromTheme()
{
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tarvolix-vpn")));
}
Q_COREAPP_STARTUP_FUNCTION(setWindowIconFromTheme)

int main(int argc, char *argv[])
{
    MemoryKeeper::prepareProcess();
    // The desktop entry's name: the Wayland app id, and what desktops match the window to.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tarvolix.vpn"));
    return runTarvolixApp(argc, argv);
}
