#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

#include <chrono>

// The start-up sequence. The window is already up with the splash while this runs, so a slow
// endpoint resolution never leaves the user looking at nothing; the splash waits for `ready`.
class Startup final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)
    Q_PROPERTY(QString controlPlaneUrl READ controlPlaneUrl NOTIFY controlPlaneUrlChanged FINAL)
    // False while no control-plane endpoint answers; start-up keeps probing in the background.
    Q_PROPERTY(bool reachable READ reachable NOTIFY reachableChanged FINAL)
    Q_DISABLE_COPY_MOVE(Startup)

public:
    [[nodiscard]] static Startup *instance();
    static Startup *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool ready() const { return _ready; }
    [[nodiscard]] QString controlPlaneUrl() const { return _url; }
    [[nodiscard]] bool reachable() const { return _reachable; }

    // Resolve the endpoint, open the backend client, set up notifications. Runs once. When no
    // endpoint answered (or requests stop getting answers later), probing goes on in the
    // background with growing pauses until one answers.
    QCoro::Task<void> run();

    // Tests: shorter pauses between background probes (normally 2 s, doubling up to 60 s).
    static void setRetryPausesForTesting(std::chrono::milliseconds first, std::chrono::milliseconds longest);

Q_SIGNALS:
    void readyChanged();
    void controlPlaneUrlChanged();
    void reachableChanged();

private:
    Startup() = default;
    void _observed(bool answered);
    void _setReachable(bool reachable);
    QCoro::Task<void> _probeUntilAnswered();

    bool _started = false;
    bool _ready = false;
    QString _url;
    bool _reachable = true;
    bool _probing = false;
};
