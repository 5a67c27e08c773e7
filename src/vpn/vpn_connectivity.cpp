/*
 * Turns Qt's view of the network into one online or offline signal. Reachability and transport
 * medium become a list of connection types, the list becomes a bool, and a change of either
 * property sends that bool through changed(). Nothing is remembered in between, so the same value
 * can arrive twice in a row.
 */
#include "vpn/vpn_connectivity.h"

#include <QNetworkInformation>

namespace {

QList<ConnectionType> connectionTypes(const QNetworkInformation &info)
{
    // Only Disconnected counts as offline. Local, Site and Unknown go on to the medium, so Wi-Fi
    // without internet access still gives wifi.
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
        const auto report = [this, info] { Q_EMIT changed(hasUsableTransport(connectionTypes(*info))); };
        // With `this` as context, both connections end with the stream, so the lambda cannot run
        // on a destroyed one.
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, this, report);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, this, report);
    }
};

} // namespace

bool hasUsableTransport(const QList<ConnectionType> &types)
{
    // One usable type is enough: {bluetooth, vpn} gives true, {bluetooth} and an empty list give
    // false.
    for (const ConnectionType type : types) {
        switch (type) {
        case ConnectionType::wifi:
        case ConnectionType::mobile:
        case ConnectionType::ethernet:
        case ConnectionType::vpn:
        case ConnectionType::other:
            return true;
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
    // instance() is null until a backend is loaded, so loading comes first.
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
        *error = QStringLiteral("no network information backend could be loaded");
        return nullptr;
    }
    return std::make_unique<NetworkInformationStream>(QNetworkInformation::instance());
}
