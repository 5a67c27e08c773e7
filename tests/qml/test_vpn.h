#pragma once

#include "scripted_engine.h"

#include "vpn/vpn_types.h"
#include "screens/connect/server_list_model.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <memory>

// The shared VPN service runs on one scripted engine in the QML tests: a test reports the
// engine's stages, says whether it counts traffic or finds a tunnel up, and disposes the
// service between tests as sign-out does.
class TestVpn final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TestVpn(QObject *parent = nullptr);

    // Puts the scripted engine behind the shared service (before any screen starts it).
    static void install();

    // The engine reports `stage` (an `error` is a drop with an ordinary cause).
    Q_INVOKABLE void report(VpnStages::VPNStage stage);
    // Whether the engine counts traffic; the service's listeners hear it with its stage again.
    Q_INVOKABLE void setTraffic(bool reported);
    // The next start of the service finds a tunnel up for `seconds` (negative: none).
    Q_INVOKABLE void tunnelUpFor(int seconds);
    // Whether a control-plane endpoint answers, as the start-up's probe says.
    Q_INVOKABLE void setReachable(bool reachable);
    // What the service's own end does at sign-out: the tunnel stops and the service must be
    // started again; the engine forgets what the test told it.
    Q_INVOKABLE void dispose();
    // How often the engine was asked to connect.
    Q_INVOKABLE int connects() const;

private:
    static std::shared_ptr<ScriptedEngine> &engine();
};

// Rows of the real server list model for the sheet's own tests:
// {"id", "name", "countryKey", "flag", "isPremium", "place", "isFull", "locked"}.
class ServerRows final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE ServerListModel *list(const QVariantList &rows);
    Q_INVOKABLE void set(ServerListModel *model, const QVariantList &rows);
};
