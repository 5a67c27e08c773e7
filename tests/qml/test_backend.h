#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariant>

class DevServer;

// The development service behind the runner's backend client: a test signs in a seed user,
// slows down or breaks one path, sets rows and reads the outbox.
class TestBackend final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The runner's service, set before the first test file loads.
    static void use(DevServer *server);

    // Requests to `path` wait `delayMs` before they are answered (status 0: the real answer).
    Q_INVOKABLE void fault(const QString &path, int delayMs, int status = 0);
    Q_INVOKABLE void reset();
    // Signs the shared client in as a seed user (password "<name>-password-1"); false if refused.
    Q_INVOKABLE bool signIn(const QString &email);
    Q_INVOKABLE void signOut();
    // Any control request ("POST", "/__control/set", body); answers the reply's JSON.
    Q_INVOKABLE QVariant control(const QString &method, const QString &path, const QVariantMap &body = {});
    // Mails the service has sent, oldest first.
    Q_INVOKABLE QVariantList outbox();
    // Whether a shared library whose file name holds `part` is mapped into this process.
    Q_INVOKABLE static bool hasLoaded(const QString &part);
};
