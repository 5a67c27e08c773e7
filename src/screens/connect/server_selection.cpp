#include "screens/connect/server_selection.h"

#include "core/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "screens/screen_guard.h"
#include "vpn/openvpn_config.h"
#include "vpn/vpn_types.h"

ServerSelection::ServerSelection(const PlanStatus *plan, std::function<bool()> idle, QObject *parent)
    : QObject(parent)
    , _plan(plan)
    , _idle(std::move(idle))
    , _model(this)
{
    // The chosen country and the empty message follow a language switch at once.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, [this] {
        Q_EMIT catalogChanged();
        Q_EMIT selectionChanged();
    });
}

QCoro::Task<void> ServerSelection::_load()
{
    const auto catalog = co_await alive(this, ServerCatalogService::load());
    if (!catalog)
        co_return;
    _apply(*catalog);
}

void ServerSelection::_apply(const ServerCatalog &catalog)
{
    _servers = catalog.servers;
    _catalogSource = catalog.source;
    _catalogMessage = catalog.message;
    _catalogLoaded = true;
    // The rows go in before renew(), which refreshes the marks: they are counted from the new
    // _servers and must meet the same rows in the model.
    _model.setServers(_servers, _locks());
    // False makes selectionChanged go out even when the id stays the same, since the new catalog
    // may carry other details for that server.
    renew(false);
}

QList<bool> ServerSelection::_locks() const
{
    // Read once, so that all marks of one list rest on the same access even if free time ends
    // meanwhile.
    const PlanStatus::Access now = _plan->access();
    QList<bool> locks;
    locks.reserve(_servers.size());
    for (const VpnServerModel &server : _servers)
        locks.append(_isLocked(now, server));
    return locks;
}

// The same server stays chosen while the list holds it. A server the screen chose by itself
// (not the user) gives way, while idle, to one the account may use once its access is known.
void ServerSelection::renew(bool byAccess)
{
    const PlanStatus::Access now = _plan->access();
    std::optional<VpnServerModel> renewed;
    if (!_followedTunnel.isEmpty()) {
        for (const VpnServerModel &server : _servers) {
            if (configNameFor(OpenVpnProfile(server.id(), {}, {}, {})) == _followedTunnel) {
                // What runs is what the user chose, in an earlier run.
                _selectedServer = server;
                _userChoseServer = true;
                _followedTunnel.clear();
                break;
            }
        }
    }
    if (_selectedServer) {
        for (const VpnServerModel &server : _servers) {
            if (server.id() == _selectedServer->id()) {
                renewed = server;
                break;
            }
        }
    }
    if (renewed && !_userChoseServer && _idle() && _isLocked(now, *renewed))
        renewed = _firstChoice(now, _servers);
    if (!renewed)
        renewed = _firstChoice(now, _servers);
    if (!renewed)
        _userChoseServer = false;
    const bool changed =
        renewed.has_value() != _selectedServer.has_value() || (renewed && renewed->id() != _selectedServer->id());
    _selectedServer = renewed;
    _model.refresh(_locks()); // the lock marks follow the access too
    Q_EMIT catalogChanged();
    if (changed || !byAccess)
        Q_EMIT selectionChanged();
}

bool ServerSelection::_isLocked(PlanStatus::Access access, const VpnServerModel &server)
{
    switch (access) {
    case PlanStatus::Access::unknown:
    case PlanStatus::Access::paid:
        // Until the access is known nothing is marked as locked, so the first choice may be a
        // premium server that a later renewal replaces.
        return false;
    case PlanStatus::Access::free:
    // Once free time is over the free locations may still serve at a reduced rate, as the
    // expiry banner tells; the others need a plan either way.
    case PlanStatus::Access::freeEnded:
        return server.isPremium();
    case PlanStatus::Access::none: // neither plan nor free time: every profile is refused
        return true;
    }
    return false;
}

std::optional<VpnServerModel> ServerSelection::_firstChoice(PlanStatus::Access access,
                                                            const QList<VpnServerModel> &servers)
{
    // Prefers a server the account may use, then any that is not premium, then the first. With a
    // premium A before a non-premium B, paid gives A and free gives B; none locks both, so the
    // second loop gives B. A list of premium servers alone still gives its first one.
    for (const VpnServerModel &server : servers)
        if (!_isLocked(access, server))
            return server;
    for (const VpnServerModel &server : servers)
        if (!server.isPremium())
            return server;
    return servers.isEmpty() ? std::nullopt : std::optional(servers.first());
}

void ServerSelection::retry()
{
    fireAndForget(_retry(), "ConnectScreen");
}

QCoro::Task<void> ServerSelection::_retry()
{
    if (_catalogRetrying)
        co_return;
    _catalogRetrying = true;
    Q_EMIT catalogChanged();
    const auto loaded = co_await alive(this, _load());
    if (!loaded)
        co_return;
    _catalogRetrying = false;
    Q_EMIT catalogChanged();
}

void ServerSelection::followTunnel(const QString &configName)
{
    _followedTunnel = configName;
    if (_catalogLoaded)
        renew(false);
}

void ServerSelection::setServiceReachable(bool reachable)
{
    if (reachable == _serviceReachable)
        return;
    _serviceReachable = reachable;
    // The empty message depends on this flag, so it is announced here; no load is started.
    Q_EMIT catalogChanged();
}

QString ServerSelection::_catalogEmptyMessage(const AppLocalizations &strings, bool loaded, ServerCatalogSource source,
                                              const std::optional<QString> &message)
{
    if (!loaded)
        return strings.text(u"catalogLoading");
    switch (source) {
    case ServerCatalogSource::backend:
    case ServerCatalogSource::empty:
        return strings.text(u"catalogEmpty");
    case ServerCatalogSource::noBackend:
        return strings.text(u"catalogNoBackend");
    case ServerCatalogSource::noneSupported:
        return strings.text(u"catalogNoneSupported");
    case ServerCatalogSource::failed:
        if (message && !message->isEmpty())
            return strings.text(u"catalogFailedDetail") + QLatin1Char(' ') + *message;
        return strings.text(u"catalogFailed");
    }
    return strings.text(u"catalogEmpty");
}

QString ServerSelection::emptyMessage() const
{
    const AppLocalizations strings = AppLocalizations::of();
    // The transport's own error ("Connection refused") tells the user less than this.
    if (!_serviceReachable && _servers.isEmpty())
        return strings.text(u"serviceUnreachable");
    return _catalogEmptyMessage(strings, _catalogLoaded, _catalogSource, _catalogMessage);
}

QString ServerSelection::selectedCountry() const
{
    return _selectedServer ? _selectedServer->localizedCountry(AppLocalizations::of()) : QString();
}

void ServerSelection::select(int index)
{
    // The index is a row of the list model, which holds the servers in the same order.
    if (index < 0 || index >= _servers.size())
        return;
    _selectedServer = _servers.at(index);
    // From here on renew() no longer swaps this server for another merely because the access locks
    // it.
    _userChoseServer = true;
    Q_EMIT selectionChanged();
}
