/*
 * Gives a test process its own config folder, secure-store name and development service, and makes
 * backend clients that point at this service. isolate comes first, and startServer before a client
 * is asked for, because the URL and the key are both read from `_server`.
 */
#include "test_env.h"

#include "await_task.h"
#include "keyring_session.h"
#include "backend/backend_client.h"
#include "backend/secure_store.h"
#include "services/auth_service.h"
#include "services/console_service.h"
#include "services/device_identity.h"
#include "services/subscription_service.h"

#include <QCoreApplication>

TestEnv::TestEnv() = default;
TestEnv::~TestEnv() = default;

bool TestEnv::isolate(ConfigFolder folder)
{
    KeyringSession::isolate();
    if (!_config.isValid())
        return false;
    if (folder == ConfigFolder::fresh || !qEnvironmentVariableIsSet("TVX_CONFIG_DIR"))
        qputenv("TVX_CONFIG_DIR", _config.path().toUtf8());
    // The process id keeps the entries of test processes that run at the same time apart.
    SecureStore::setServiceNameForTesting(
        QStringLiteral("TarvolixVPN-test-%1").arg(QCoreApplication::applicationPid()));
    return true;
}

DevServer &TestEnv::startServer(const QStringList &args)
{
    // The new server is built before the old one is destroyed, and references to the old one end
    // here.
    _server = std::make_unique<DevServer>(args);
    return *_server;
}

QString TestEnv::urlFor(Route route) const
{
    return route == Route::relay ? _server->apiUrl() : _server->directUrl();
}

BackendClient *TestEnv::openSharedClient(Route route)
{
    return awaitTask(BackendClient::initialize(urlFor(route), _server->anonKey()));
}

std::unique_ptr<BackendClient> TestEnv::client(const QString &email, Route route)
{
    auto made = std::make_unique<BackendClient>(urlFor(route), _server->anonKey());
    if (!email.isEmpty())
        awaitTask(made->signInWithPassword(email, passwordOf(email)));
    return made;
}

void TestEnv::shareClient(BackendClient *client)
{
    // Set before the reset, so that a service looking the client up again finds this one.
    BackendClient::setInstanceForTesting(client);
    resetServices();
}

void TestEnv::resetServices()
{
    AuthService::resetForTesting();
    SubscriptionService::resetForTesting();
    ConsoleService::resetForTesting();
    DeviceIdentityProvider::resetForTesting();
}

QString TestEnv::passwordOf(const QString &email)
{
    // The part before the at sign decides: `demo` gives "demo-password-1".
    return email.section(QLatin1Char('@'), 0, 0) + QStringLiteral("-password-1");
}
