// The Quick Test runner for tests/qml/tst_*.qml, with the app's module, style and icon font, a
// real development service behind the backend client, and the shared VPN service on a scripted
// engine. The tests reach both through the singletons of the TarvolixTest module (this runner).
#include "devserver_fixture.h"
#include "test_backend.h"
#include "test_env.h"
#include "test_vpn.h"

#include "app/app_look.h"
#include "platform/desktop_platform.h"
#include "services/app_updater.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(TarvolixPlugin)

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        applyAppLook();
        TestVpn::install();
        // An update the tests start never reaches this machine's package manager.
        AppUpdater::setInstallerForTesting([](const QString &) {
            DesktopPlatform::InstallerCommand refused;
            refused.refusal = QStringLiteral("the QML tests install nothing");
            return refused;
        });
        if (!_env.isolate())
            return;
        _server = &_env.startServer();
        TestBackend::use(_server);
        if (_server->isReady()) {
            _env.openSharedClient();
            AppUpdater::setManifestUrlForTesting(_server->siteUrl() + QStringLiteral("/version.json"));
        }
    }
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
    void cleanupTestCase() { _env.stopServer(); }

private:
    TestEnv _env;
    DevServer *_server = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(tarvolix, Setup)

#include "main.moc"
