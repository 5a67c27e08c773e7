#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// One kind of network connection the system reports.
enum class ConnectionType { wifi, mobile, ethernet, vpn, bluetooth, satellite, other, none };

// A stream of connectivity changes: whether a usable network is there. Only changes arrive;
// the state at the start is not reported. Tests drive the VPN service through one of these.
class ConnectivityStream : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed(bool online);
    void failed(const QString &error);
};

class LinkWatch;

// The system's connectivity changes: on Linux from the kernel's links and routes, elsewhere (and
// on Linux when netlink cannot be opened) through QNetworkInformation, its reachability and
// transport medium turned into connection types. Null with *error set when neither works.
[[nodiscard]] std::unique_ptr<ConnectivityStream> networkInformationStream(QString *error);

// A link watcher's changes as a connectivity stream.
[[nodiscard]] std::unique_ptr<ConnectivityStream> linkWatchStream(std::unique_ptr<LinkWatch> watch);

// False for no connection at all; true when any is Wi-Fi, mobile, Ethernet, VPN or other.
[[nodiscard]] bool hasUsableTransport(const QList<ConnectionType> &types);
