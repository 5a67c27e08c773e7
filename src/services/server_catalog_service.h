#pragma once

#include "models/vpn_server_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QCoroTask>

#include <chrono>
#include <optional>

class BackendClient;

// Where a catalog came from, or why it has no servers. QML reads the capitalised aliases.
namespace ServerCatalogSources {
Q_NAMESPACE

enum class ServerCatalogSource {
    backend,
    noBackend,
    empty,
    noneSupported,
    failed,
    Backend = backend,
    NoBackend = noBackend,
    Empty = empty,
    NoneSupported = noneSupported,
    Failed = failed,
};
Q_ENUM_NS(ServerCatalogSource)
} // namespace ServerCatalogSources

using ServerCatalogSource = ServerCatalogSources::ServerCatalogSource;

// The result of a catalog load: the usable servers, where they came from or why there are none.
struct ServerCatalog {
    QList<VpnServerModel> servers; // empty unless source is backend
    ServerCatalogSource source = ServerCatalogSource::noBackend;
    std::optional<QString> message; // only for failed
};

// Loads the "servers" table and keeps the rows this client can use (up, OpenVPN, with an id).
// No state: every load queries afresh.
class ServerCatalogService final {
public:
    ServerCatalogService() = delete;

    static constexpr std::chrono::milliseconds queryTimeLimit{12000};

    // Never fails.
    static QCoro::Task<ServerCatalog> load();
    // The filter step of load over the decoded rows, in their order.
    [[nodiscard]] static ServerCatalog selectUsable(const QVariantList &rows);
    // The shared client, or nullptr; resolved afresh on every load.
    [[nodiscard]] static BackendClient *_resolveClient();
};
