#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// What QML shows of the blocking outside the tunnel: the two switches of the drawer and, on the
// connect screen, whether traffic is blocked now and whether the service has stopped trying
// (then the user's way out is to disconnect).
class TunnelBlockingState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool blockOutsideTunnel READ blockOutsideTunnel WRITE setBlockOutsideTunnel NOTIFY changed FINAL)
    Q_PROPERTY(bool allowLocalNetwork READ allowLocalNetwork WRITE setAllowLocalNetwork NOTIFY changed FINAL)
    Q_PROPERTY(bool blocking READ blocking NOTIFY changed FINAL)
    Q_PROPERTY(bool gaveUp READ gaveUp NOTIFY changed FINAL)

public:
    explicit TunnelBlockingState(QObject *parent = nullptr);

    [[nodiscard]] bool blockOutsideTunnel() const;
    void setBlockOutsideTunnel(bool on);
    [[nodiscard]] bool allowLocalNetwork() const;
    void setAllowLocalNetwork(bool on);
    // The firewall is up and the tunnel is not.
    [[nodiscard]] bool blocking() const;
    // Blocking, and no reconnect is planned, waiting or running.
    [[nodiscard]] bool gaveUp() const;

    Q_INVOKABLE void disconnect();

Q_SIGNALS:
    void changed();
};
