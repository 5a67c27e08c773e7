/*
 * Turns the rows of the "servers" table into a catalog of servers the client can use, or into the
 * reason there are none. load() needs a client with a session, runs one query and checks the shape
 * of the answer before handing the rows to selectUsable(), which filters them without any I/O.
 */
#include "services/server_catalog_service.h"

#include "core/log.h"
#include "backend/backend_client.h"
#include "backend/row_values.h"
#include "l10n/app_localizations.h"

#include <QSet>

BackendClient *ServerCatalogService::_resolveClient()
{
    return BackendClient::instance();
}

ServerCatalog ServerCatalogService::selectUsable(const QVariantList &rows)
{
    static const QSet<QString> down = {QStringLiteral("offline"), QStringLiteral("maintenance"),
                                       QStringLiteral("disabled"), QStringLiteral("down")};
    ServerCatalog catalog;
    for (const QVariant &value : rows) {
        const QVariantMap row = value.toMap();
        // Only the listed states drop a row, whatever their case: "Maintenance" goes, an
        // unfamiliar status stays.
        if (down.contains(RowValues::text(row.value(QStringLiteral("status"))).toLower()))
            continue;
        if (RowValues::text(row.value(QStringLiteral("protocol"))).toLower() != QLatin1String("openvpn"))
            continue;
        const VpnServerModel server = VpnServerModel::fromRow(row);
        if (server.id().isEmpty())
            continue;
        catalog.servers.append(server);
    }
    // Three rows that are all offline give noneSupported; only an answer without rows gives empty.
    if (!catalog.servers.isEmpty())
        catalog.source = ServerCatalogSource::backend;
    else
        catalog.source = rows.isEmpty() ? ServerCatalogSource::empty : ServerCatalogSource::noneSupported;
    return catalog;
}

QCoro::Task<ServerCatalog> ServerCatalogService::load()
{
    BackendClient *client = _resolveClient();
    // The default catalog says noBackend, so being signed out reads the same as having no client.
    if (!client || !client->currentSession())
        co_return ServerCatalog{};

    const auto failed = [](const QString &message) { return ServerCatalog{{}, ServerCatalogSource::failed, message}; };
    QVariantList rows;
    try {
        rows = co_await client->select(
            RestQuery(QStringLiteral("servers"))
                .select(QStringLiteral("id, name, country, country_code, protocol, status, is_premium"))
                .orderBy(QStringLiteral("country"), true, RestQuery::Nulls::last)
                .timeout(queryTimeLimit));
    } catch (const BackendError &e) {
        tvxlog::error(lcServices, "ServerCatalogService", QStringLiteral("could not load the servers"), errorDetail(e));
        const auto *transport = dynamic_cast<const TransportError *>(&e);
        co_return failed(transport && transport->timedOut() ? QStringLiteral("The server list took too long to answer.")
                                                            : errorText(e));
    }
    // Checked before filtering, because toMap() on anything but a map gives an empty one, and a
    // malformed answer would then pass for noneSupported. One bad row fails the whole load.
    for (const QVariant &row : rows) {
        if (row.typeId() != QMetaType::QVariantMap) {
            tvxlog::line(lcServices, "ServerCatalogService",
                         QStringLiteral("could not load the servers — the answer is not a list of rows"));
            co_return failed(AppLocalizations::of().text(u"serviceUnavailable"));
        }
    }
    co_return selectUsable(rows);
}
