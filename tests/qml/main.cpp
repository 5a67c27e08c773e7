// The Quick Test runner for tests/qml/tst_*.qml, with the app's module, style and icon font,
// and a real development service behind the backend client. `testBackend` (a context
// property) lets a test slow down or break one backend path.
#include "devserver_fixture.h"
#include "test_env.h"
#include "await_task.h"
#include "feed_registry.h"
#include "plans_feed.h"

#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "screens/connect/connect_screen_state.h"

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

    // Signs the shared client in as a seed user (password "<name>-password-1"); false if refused.
    Q_INVOKABLE bool signIn(const QString &email)
    {
        try {
            awaitTask(BackendClient::instance()->signInWithPassword(email, TestEnv::passwordOf(email)));
            return true;
        } catch (...) {
            return false;
        }
    }
    Q_INVOKABLE void signOut() { awaitTask(BackendClient::instance()->signOut()); }
    // Any control request ("POST", "/__control/set", body); answers the reply's JSON.
    Q_INVOKABLE QVariant control(const QString &method, const QString &path, const QVariantMap &body = {})
    {
        return _server->control(method, path, QJsonObject::fromVariantMap(body)).toVariant();
    }
    // Mails the service has sent, oldest first.
    Q_INVOKABLE QVariantList outbox() { return _server->outbox().toVariantList(); }

private:
    DevServer *_server;
};

// Feeds a ConnectScreenState (made with autoStart: false) and its parts the way their flows
// would, so that QML tests draw the real types without a VPN service or a catalog behind them.
// Exposed to the tests as the context property `connectFeed`.
class ConnectScreenTestFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `stage`: a VPN stage's name ("connected"), or "" for none yet.
    Q_INVOKABLE void setConnection(ConnectScreenState *state, bool connected, bool busy, const QString &stage = {},
                                   int retryAttempt = 0)
    {
        ConnectScreenState::FedService fed = state->_fed.value_or(ConnectScreenState::FedService());
        fed.stage = vpnStageNamed(stage);
        state->_fed = fed;
        state->_isConnected = connected;
        state->_isBusy = busy;
        state->_retryAttempt = retryAttempt;
        Q_EMIT state->connectionChanged();
    }
    Q_INVOKABLE void setTraffic(ConnectScreenState *state, bool reported)
    {
        ConnectScreenState::FedService fed = state->_fed.value_or(ConnectScreenState::FedService());
        fed.reportsTraffic = reported;
        state->_fed = fed;
        Q_EMIT state->connectionChanged();
    }
    Q_INVOKABLE void setDuration(ConnectScreenState *state, const QString &text)
    {
        state->_durationText = text;
        Q_EMIT state->durationChanged();
    }
    Q_INVOKABLE void setReachable(ConnectScreenState *state, bool reachable)
    {
        state->_serviceReachable = reachable;
        state->_plan.setServiceReachable(reachable);
        state->_selection.setServiceReachable(reachable);
        Q_EMIT state->reachabilityChanged();
    }

    // Rows {"id", "name", "countryKey", "flag", "isPremium"}; the first is chosen when `choose`.
    Q_INVOKABLE void setCatalog(ConnectScreenState *state, const QVariantList &rows, bool choose = true)
    {
        ServerSelection &selection = state->_selection;
        selection._servers = servers(rows);
        selection._catalogSource = ServerCatalogSource::backend;
        selection._catalogLoaded = true;
        selection._selectedServer.reset();
        if (choose && !selection._servers.isEmpty())
            selection._selectedServer = selection._servers.first();
        selection._model.setServers(selection._servers, selection._locks());
        Q_EMIT selection.catalogChanged();
        Q_EMIT selection.selectionChanged();
    }
    Q_INVOKABLE void setCatalogLoading(ConnectScreenState *state, bool loaded, bool retrying)
    {
        state->_selection._catalogLoaded = loaded;
        state->_selection._catalogRetrying = retrying;
        Q_EMIT state->_selection.catalogChanged();
    }

    Q_INVOKABLE void setAccount(ConnectScreenState *state, const QString &userName, const QString &planName)
    {
        PlanStatus &plan = state->_plan;
        plan._userName = userName;
        plan._plan = PlanStatus::PlanText{PlanStatus::PlanText::Kind::planName, planName, {}};
        Q_EMIT plan.changed();
    }
    // `urgency`: "soon", "ended", or "" for no warning.
    Q_INVOKABLE void setExpiryWarning(ConnectScreenState *state, const QString &urgency, int hoursLeft = 0)
    {
        PlanStatus &plan = state->_plan;
        plan._expiryWarning.reset();
        if (!urgency.isEmpty())
            plan._expiryWarning = ExpiryWarning{urgency == QLatin1String("ended") ? ExpiryWarning::Urgency::ended
                                                                                  : ExpiryWarning::Urgency::soon,
                                                hoursLeft};
        Q_EMIT plan.changed();
    }

    // `version` "" takes the offer back; `installed` "" leaves the installed version unknown.
    Q_INVOKABLE void setUpdate(ConnectScreenState *state, const QString &version, const QString &url,
                               const QString &installed = {})
    {
        UpdateOffer &update = state->_update;
        update._availableRelease.reset();
        if (!version.isEmpty())
            update._availableRelease = PublishedRelease{version, url, QStringLiteral("AB")};
        update._installedVersion.reset();
        if (!installed.isEmpty())
            update._installedVersion = installed;
        Q_EMIT update.changed();
    }

    // A list model of its own for the sheet's tests; rows as for setCatalog, plus "locked".
    Q_INVOKABLE ServerListModel *serverList(const QVariantList &rows)
    {
        auto *model = new ServerListModel(this);
        setServerRows(model, rows);
        return model;
    }
    Q_INVOKABLE void setServerRows(ServerListModel *model, const QVariantList &rows)
    {
        QList<bool> locked;
        for (const QVariant &row : rows)
            locked.append(row.toMap().value(QStringLiteral("locked")).toBool());
        model->setServers(servers(rows), locked);
    }

private:
    static QList<VpnServerModel> servers(const QVariantList &rows)
    {
        QList<VpnServerModel> list;
        for (const QVariant &row : rows) {
            const QVariantMap m = row.toMap();
            list.append(VpnServerModel(
                            m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("name")).toString(),
                            m.value(QStringLiteral("countryKey")).toString(),
                            m.value(QStringLiteral("flag")).toString(), m.value(QStringLiteral("isPremium")).toBool())
                            .withPlace(m.value(QStringLiteral("place")).toString(),
                                       m.value(QStringLiteral("isFull")).toBool()));
        }
        return list;
    }
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        applyAppLook();
        if (!_env.isolate())
            return;
        _server = &_env.startServer();
        if (_server->isReady())
            _env.openSharedClient();
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("testBackend"), new TestBackend(_server, engine));
        engine->rootContext()->setContextProperty(QStringLiteral("connectFeed"), new ConnectScreenTestFeed(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("plansFeed"), new PlansFeed(engine));
        FeedRegistry::forEach([engine](const QString &name, const FeedRegistry::Factory &make) {
            engine->rootContext()->setContextProperty(name, make(engine));
        });
    }
    void cleanupTestCase() { _env.stopServer(); }

private:
    TestEnv _env;
    DevServer *_server = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(tarvolix, Setup)

#include "main.moc"
