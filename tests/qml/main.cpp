// The Quick Test runner for tests/qml/tst_*.qml, with the app's module, style and icon font,
// and a real development service behind the backend client. `testBackend` (a context
// property) lets a test slow down or break one backend path.
#include "devserver_fixture.h"
#include "plans_feed.h"

#include "backend/backend_client.h"
#include "backend/secure_store.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include "app/app_look.h"
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <QCoroTask>

#include <memory>

Q_IMPORT_QML_PLUGIN(TarvolixPlugin)

class TestBackend : public QObject {
    Q_OBJECT
public:
    explicit TestBackend(DevServer *server, QObject *parent = nullptr)
        : QObject(parent)
        , _server(server)
    {}

    // Requests to `path` wait `delayMs` before they are answered (status 0: the real answer).
    Q_INVOKABLE void fault(const QString &path, int delayMs, int status = 0)
    {
        QJsonObject rule{{QStringLiteral("path"), path}, {QStringLiteral("delay_ms"), delayMs}};
        if (status > 0)
            rule.insert(QStringLiteral("status"), status);
        _server->fault(rule);
    }
    Q_INVOKABLE void reset() { _server->reset(); }

private:
    DevServer *_server;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        applyAppLook();
        qputenv("TVX_CONFIG_DIR", _config.path().toUtf8());
        SecureStore::setServiceNameForTesting(QStringLiteral("TarvolixVPN-qml-tests"));
        _server = std::make_unique<DevServer>();
        if (_server->isReady())
            QCoro::waitFor(BackendClient::initialize(_server->directUrl(), _server->anonKey()));
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("testBackend"),
                                                  new TestBackend(_server.get(), engine));
        engine->rootContext()->setContextProperty(QStringLiteral("plansFeed"), new PlansFeed(engine));
    }
    void cleanupTestCase() { _server.reset(); }

private:
    QTemporaryDir _config;
    std::unique_ptr<DevServer> _server;
};

QUICK_TEST_MAIN_WITH_SETUP(tarvolix, Setup)

#include "main.moc"
