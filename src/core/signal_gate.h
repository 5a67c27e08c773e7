#pragma once

#include <QObject>

// Lets coroutines wait for a piece of work another caller already started:
// co_await waitWithin(&gate, &SignalGate::opened, limit).
class SignalGate final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void open() { Q_EMIT opened(); }

Q_SIGNALS:
    void opened();
};
