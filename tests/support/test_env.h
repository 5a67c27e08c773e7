#pragma once

#include "devserver_fixture.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class BackendClient;

// The scene most tests share, as steps a test calls from initTestCase/init/cleanup: a process
// that reaches neither the user's keyring nor their config, the development service, and the
// backend client the services use. What is left is undone when the object goes.
class TestEnv final {
public:
    enum class ConfigFolder {
        fresh,     // a temporary folder of this process's own
        keepGiven, // the one a parent test handed this child process (TVX_CONFIG_DIR), else fresh
    };
    enum class Route {
        direct, // the service's own base URL
        relay,  // through the download site's "/api"
    };

    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv &) = delete;
    TestEnv &operator=(const TestEnv &) = delete;

    // First thing in initTestCase: no real keyring (KeyringSession::isolate), the config folder
    // (and with it the session file) a temporary one, the secure store's entries under a service
    // name of this process's own. False when no temporary folder could be made.
    [[nodiscard]] bool isolate(ConfigFolder folder = ConfigFolder::fresh);
    // The config folder in use (after isolate).
    [[nodiscard]] QString configDir() const { return qEnvironmentVariable("TVX_CONFIG_DIR"); }

    // Starts the development service with these extra arguments (check isReady()).
    DevServer &startServer(const QStringList &args = {});
    [[nodiscard]] DevServer &server() { return *_server; }
    // Stops it before the object goes (the shared client stays, pointing nowhere).
    void stopServer() { _server.reset(); }

    // Opens the app's shared client for the service as start-up does; it lives for the run.
    BackendClient *openSharedClient(Route route = Route::direct);
    // A fresh client of the test's own, signed in as `email` (password "<name>-password-1")
    // unless empty; throws what the sign-in threw.
    [[nodiscard]] std::unique_ptr<BackendClient> client(const QString &email = {}, Route route = Route::direct);
    // Makes `client` (or none) the shared one, and every service looks it up again.
    static void shareClient(BackendClient *client);

    // Every service lets go of the shared client it resolved (the next use looks again) and of
    // its cached device identity; the order watch's timing is the default again.
    static void resetServices();
    [[nodiscard]] static QString passwordOf(const QString &email);

private:
    [[nodiscard]] QString urlFor(Route route) const;

    QTemporaryDir _config;
    std::unique_ptr<DevServer> _server;
};
