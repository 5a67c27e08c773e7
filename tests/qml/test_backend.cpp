/*
 * Lets QML tests steer the development service and the shared backend client. Faults, resets,
 * control requests and the outbox go to the server given to use(), which therefore has to be
 * called first. Signing in and out goes through BackendClient and blocks until the task has ended.
 */
#include "test_backend.h"

#include <QFile>

#include "await_task.h"
#include "devserver_fixture.h"
#include "test_env.h"

#include "backend/backend_client.h"

#include <QJsonObject>

namespace {
DevServer *g_server = nullptr;
}

void TestBackend::use(DevServer *server)
{
    g_server = server;
}

void TestBackend::fault(const QString &path, int delayMs, int status)
{
    QJsonObject rule{{QStringLiteral("path"), path}, {QStringLiteral("delay_ms"), delayMs}};
    // With status 0 the rule holds just the path and the delay.
    if (status > 0)
        rule.insert(QStringLiteral("status"), status);
    g_server->fault(rule);
}

void TestBackend::reset()
{
    g_server->reset();
}

bool TestBackend::signIn(const QString &email)
{
    // awaitTask rethrows the task's error, so a network failure gives false just as a refused
    // password does.
    try {
        awaitTask(BackendClient::instance()->signInWithPassword(email, TestEnv::passwordOf(email)));
        return true;
    } catch (...) {
        return false;
    }
}

void TestBackend::signOut()
{
    try {
        awaitTask(BackendClient::instance()->signOut());
    } catch (...) {
        // Signed out already (the screen's own sign-out ran): nothing to end.
    }
}

QVariant TestBackend::control(const QString &method, const QString &path, const QVariantMap &body)
{
    return g_server->control(method, path, QJsonObject::fromVariantMap(body)).toVariant();
}

QVariantList TestBackend::outbox()
{
    return g_server->outbox().toVariantList();
}

bool TestBackend::hasLoaded(const QString &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // Compares the file name after the last slash only, so a matching directory name does not
    // count.
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.endsWith(".so") || line.contains(".so."))
            if (QString::fromUtf8(line.mid(line.lastIndexOf('/') + 1)).contains(part))
                return true;
    return false;
}
