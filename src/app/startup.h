#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

// The start-up sequence. The window is already up with the splash while this runs, so a slow
// endpoint resolution never leaves the user looking at nothing; the splash waits for `ready`.
class Startup final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString controlPlaneUrl READ controlPlaneUrl NOTIFY readyChanged)
    // False while no control-plane endpoint answers; start-up keeps probing in the background.
    Q_PROPERTY(bool reachable READ reachable NOTIFY reachableChanged)
    Q_DISABLE_COPY_MOVE(Startup)

public:
    [[nodiscard]] static Startup *instance();
    static Startup *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool ready() const { return _ready; }
    [[nodiscard]] QString controlPlaneUrl() const { return _url; }
    [[nodiscard]] bool reachable() const { return _reachable; }

    // Resolve the endpoint, open the backend client, set up notifications. Runs once.
    QCoro::Task<void> run();

Q_SIGNALS:
    void readyChanged();
    void reachableChanged();

private:
    Startup() = default;
    bool _started = false;
    bool _ready = false;
    QString _url;
    bool _reachable = true;
};
