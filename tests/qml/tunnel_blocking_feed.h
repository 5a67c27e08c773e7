#pragma once

#include <QObject>

// Lets a QML test say whether the engine's firewall is up: "tunnelBlockingFeed" in its context.
class TunnelBlockingFeed final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void setFirewallUp(bool up);
};
