#pragma once

#include "models/vpn_server_model.h"

#include "screens/row_list_model.h"

#include <QList>
#include <QQmlEngine>

// The catalog as the server sheet shows it: one row per server, with its country in the
// interface language and whether the backend would refuse this account a profile there.
class ServerListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ServerSelection")
    Q_DISABLE_COPY_MOVE(ServerListModel)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        FlagRole,
        IsPremiumRole,
        LocalizedCountryRole,
        LockedRole,
        PlaceRole, // the row's own name where it says more than the country, else empty
        IsFullRole
    };
    Q_ENUM(Role)

    explicit ServerListModel(QObject *parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const override { return static_cast<int>(_servers.size()); }
    // Takes new rows; `locked` holds one mark per server.
    void setServers(const QList<VpnServerModel> &servers, const QList<bool> &locked);
    // The texts and marks changed in place (a language switch, a new access).
    void refresh(const QList<bool> &locked);

private:
    QList<VpnServerModel> _servers;
    QList<bool> _locked;
};
