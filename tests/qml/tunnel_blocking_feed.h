#pragma once

#include <QObject>
#include <QQmlEngine>

// Lets a QML test say whether the engine's firewall is up.
class TunnelBlockingFeed final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void setFirewallUp(bool up);
};
