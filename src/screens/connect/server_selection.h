#pragma once

#include "models/vpn_server_model.h"
#include "screens/connect/plan_status.h"
#include "screens/connect/server_list_model.h"
#include "services/server_catalog_service.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QCoroTask>

#include <functional>
#include <optional>

class AppLocalizations;

// The server catalog and the chosen server: loads the catalog, marks what the account may not
// use, and keeps a choice across reloads.
class ServerSelection final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("held by ConnectScreenState")
    Q_PROPERTY(ServerListModel *servers READ servers CONSTANT FINAL)
    Q_PROPERTY(bool hasSelected READ hasSelected NOTIFY selectionChanged FINAL)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged FINAL)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged FINAL)
    Q_PROPERTY(QString selectedFlag READ selectedFlag NOTIFY selectionChanged FINAL)
    Q_PROPERTY(QString selectedCountry READ selectedCountry NOTIFY selectionChanged FINAL)
    Q_PROPERTY(ServerCatalogSources::ServerCatalogSource source READ source NOTIFY catalogChanged FINAL)
    Q_PROPERTY(QString message READ message NOTIFY catalogChanged FINAL)
    Q_PROPERTY(bool loaded READ loaded NOTIFY catalogChanged FINAL)
    Q_PROPERTY(bool retrying READ retrying NOTIFY catalogChanged FINAL)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY catalogChanged FINAL)
    Q_DISABLE_COPY_MOVE(ServerSelection)

public:
    // `idle`: no tunnel is up or coming up (only then may the screen change its own choice).
    ServerSelection(const PlanStatus *plan, std::function<bool()> idle, QObject *parent = nullptr);

    // The sheet's choice, by its row in `servers`.
    Q_INVOKABLE void select(int index);
    Q_INVOKABLE void retry();

    QCoro::Task<void> _load();
    QCoro::Task<void> _retry();
    // Keeps the choice while the list holds it; `byAccess`: only the account's access changed.
    void renew(bool byAccess);
    void setServiceReachable(bool reachable);
    // A tunnel of this connection name is up (found at start): its server is the choice once
    // the catalog holds it.
    void followTunnel(const QString &configName);

    // Whether the backend refuses `server` a profile for an account with this access.
    [[nodiscard]] static bool _isLocked(PlanStatus::Access access, const VpnServerModel &server);
    // The server a new screen starts on: the first one the account may use, else the first
    // free one, else the first.
    [[nodiscard]] static std::optional<VpnServerModel> _firstChoice(PlanStatus::Access access,
                                                                    const QList<VpnServerModel> &servers);
    [[nodiscard]] static QString _catalogEmptyMessage(const AppLocalizations &strings, bool loaded,
                                                      ServerCatalogSource source,
                                                      const std::optional<QString> &message);

    [[nodiscard]] ServerListModel *servers() { return &_model; }
    [[nodiscard]] const QList<VpnServerModel> &serverList() const { return _servers; }
    [[nodiscard]] const std::optional<VpnServerModel> &selected() const { return _selectedServer; }
    [[nodiscard]] bool hasSelected() const { return _selectedServer.has_value(); }
    [[nodiscard]] QString selectedId() const { return _selectedServer ? _selectedServer->id() : QString(); }
    [[nodiscard]] QString selectedName() const { return _selectedServer ? _selectedServer->name() : QString(); }
    [[nodiscard]] QString selectedFlag() const { return _selectedServer ? _selectedServer->flag() : QString(); }
    [[nodiscard]] QString selectedCountry() const;
    [[nodiscard]] ServerCatalogSource source() const { return _catalogSource; }
    [[nodiscard]] QString message() const { return _catalogMessage.value_or(QString()); }
    [[nodiscard]] bool loaded() const { return _catalogLoaded; }
    [[nodiscard]] bool retrying() const { return _catalogRetrying; }
    [[nodiscard]] QString emptyMessage() const;

Q_SIGNALS:
    void catalogChanged();
    void selectionChanged();

private:
    void _apply(const ServerCatalog &catalog);
    [[nodiscard]] QList<bool> _locks() const;

    const PlanStatus *_plan;
    std::function<bool()> _idle;
    ServerListModel _model;
    bool _serviceReachable = true;
    bool _userChoseServer = false;
    QString _followedTunnel;
    std::optional<VpnServerModel> _selectedServer;
    QList<VpnServerModel> _servers;
    ServerCatalogSource _catalogSource = ServerCatalogSource::noBackend;
    std::optional<QString> _catalogMessage;
    bool _catalogLoaded = false;
    bool _catalogRetrying = false;
};
