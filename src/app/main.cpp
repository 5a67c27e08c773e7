#include "app/application.h"

#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(TarvolixPlugin)

int main(int argc, char *argv[])
{
    return runTarvolixApp(argc, argv);
}
