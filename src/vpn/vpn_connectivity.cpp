/*
 * Turns the system's network state into a single online/offline signal for the VPN code. The
 * factory picks one of two sources, and each is wrapped in a stream that emits from its source's
 * signals, so a caller handles both alike. The toolkit path first maps reachability and medium to
 * connection types and then asks whether one of them is usable; the link watcher's signals pass
 * through without that step. Neither stream emits from its constructor, so receivers can connect
 * after the factory returns.
 */
#include "vpn/vpn_connectivity.h"

#include "platform/link_watch.h"

#include <QNetworkInformation>

namespace {

QList<ConnectionType> connectionTypes(const QNetworkInformation &info)
{
    // Only a definite Disconnected gives an empty list. Unknown reachability falls through to the
    // medium, and an unknown medium becomes `other`, so a backend that can tell neither still
    // counts as online.
    if (info.reachability() == QNetworkInformation::Reachability::Disconnected)
        return {};
    switch (info.transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return {ConnectionType::ethernet};
    case QNetworkInformation::TransportMedium::Cellular:
        return {ConnectionType::mobile};
    case QNetworkInformation::TransportMedium::WiFi:
        return {ConnectionType::wifi};
    case QNetworkInformation::TransportMedium::Bluetooth:
        return {ConnectionType::bluetooth};
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return {ConnectionType::other};
}

class NetworkInformationStream final : public ConnectivityStream {
public:
    explicit NetworkInformationStream(QNetworkInformation *info)
    {
        // Both properties are read afresh whichever signal fired, so the same value can arrive
        // twice in a row: a move from Ethernet to Wi-Fi emits true again.
        const auto report = [this, info] { Q_EMIT changed(hasUsableTransport(connectionTypes(*info))); };
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, this, report);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, this, report);
    }
};

// The kernel's own view, where the toolkit has none.
class LinkWatchStream final : public ConnectivityStream {
public:
    explicit LinkWatchStream(std::unique_ptr<LinkWatch> watch)
        : _watch(std::move(watch))
    {
        QObject::connect(_watch.get(), &LinkWatch::changed, this, &ConnectivityStream::changed);
        QObject::connect(_watch.get(), &LinkWatch::failed, this, &ConnectivityStream::failed);
    }

private:
    std::unique_ptr<LinkWatch> _watch;
};

} // namespace

bool hasUsableTransport(const QList<ConnectionType> &types)
{
    for (const ConnectionType type : types) {
        switch (type) {
        case ConnectionType::wifi:
        case ConnectionType::mobile:
        case ConnectionType::ethernet:
        case ConnectionType::vpn:
        case ConnectionType::other:
            return true;
        // These do not count by themselves, but the loop goes on: {bluetooth, wifi} is still true,
        // {bluetooth} alone is false.
        case ConnectionType::bluetooth:
        case ConnectionType::satellite:
        case ConnectionType::none:
            break;
        }
    }
    return false;
}

std::unique_ptr<ConnectivityStream> networkInformationStream(QString *error)
{
#ifdef Q_OS_LINUX
    // The kernel's links and routes first: that is what the toolkit's backends end up asking too
    // (through NetworkManager or GIO), and it costs one socket instead of a D-Bus client or the
    // GIO stack with its threads in every client.
    QString why;
    if (std::unique_ptr<LinkWatch> watch = systemLinkWatch(&why))
        return linkWatchStream(std::move(watch));
#endif
    // The order matters: instance() stays null until a backend has been loaded.
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance())
        return std::make_unique<NetworkInformationStream>(QNetworkInformation::instance());
#ifdef Q_OS_LINUX
    *error = QStringLiteral("no netlink watcher (") + why + QStringLiteral("), and no network information backend");
#else
    *error = QStringLiteral("no network information backend could be loaded");
#endif
    return nullptr;
}

std::unique_ptr<ConnectivityStream> linkWatchStream(std::unique_ptr<LinkWatch> watch)
{
    return std::make_unique<LinkWatchStream>(std::move(watch));
}
