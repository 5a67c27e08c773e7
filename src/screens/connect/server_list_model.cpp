/*
 * Feeds the server list to item views, one row per server, from two lists matched by row number:
 * the servers and their lock marks. setServers() replaces both, refresh() just the marks, and
 * data() looks values up at each call, so country names come out in the current language.
 */
#include "screens/connect/server_list_model.h"

#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"

ServerListModel::ServerListModel(QObject *parent)
    : RowListModel(parent)
{
    // Country names follow a language switch at once.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, [this] { rowsChanged({LocalizedCountryRole}); });
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _servers.size())
        return {};
    const VpnServerModel &server = _servers.at(index.row());
    switch (role) {
    case IdRole:
        return server.id();
    case NameRole:
        return server.name();
    case FlagRole:
        return server.flag();
    case IsPremiumRole:
        return server.isPremium();
    case LocalizedCountryRole:
        return server.localizedCountry(AppLocalizations::of());
    case LockedRole:
        // A row beyond the end of the marks reads as unlocked instead of indexing out of range.
        return index.row() < _locked.size() && _locked.at(index.row());
    case PlaceRole:
        return server.distinctPlace();
    case IsFullRole:
        return server.isFull();
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    // Delegates reach the roles by these names, so renaming one breaks the QML that uses it.
    return {{IdRole, "serverId"},
            {NameRole, "name"},
            {FlagRole, "flag"},
            {IsPremiumRole, "isPremium"},
            {LocalizedCountryRole, "localizedCountry"},
            {LockedRole, "locked"},
            {PlaceRole, "place"},
            {IsFullRole, "isFull"}};
}

void ServerListModel::setServers(const QList<VpnServerModel> &servers, const QList<bool> &locked)
{
    // Set before the rows change, so a read caused by the replacement finds the new marks.
    _locked = locked;
    replaceRows(_servers, servers);
}

void ServerListModel::refresh(const QList<bool> &locked)
{
    _locked = locked;
    rowsChanged({});
}
