#pragma once

#include "lan_lab.h"
#include "netns.h"
#include "test_env.h"
#include "platform/vpn_platform.h"
#include "models/vpn_server_model.h"
#include "services/config_service.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class BackendClient;

// How long a tunnel test waits for a connect to settle.
inline constexpr int kConnectLimitMs = 30000;

// The server every tunnel test connects to: the lab's OpenVPN server issues profiles for it.
inline VpnServerModel labServer()
{
    return VpnServerModel(QStringLiteral("hk-1"), QStringLiteral("Hong Kong"), QStringLiteral("countryHongKong"), {},
                          false);
}

// The scene of a tunnel test: the development service with its real OpenVPN server (in the
// namespace the service makes), a client namespace of the test's own linked straight to it,
// a signed-in backend client, and a HOME for the connection files. The client's openvpn runs
// inside the client namespace through the platform layer's command prefix, so the machine's
// own network is never touched; every process there ends with the namespace.
//
// With Wiring::lan the client sits on a LAN instead (LanLab: a router, an outside host, a LAN
// resolver), the server issues full-tunnel profiles (its default route and resolver), and the
// engine's firewall and DNS steps run, inside the client namespace, with a root run directory of
// the lab's own.
class TunnelLab final {
public:
    enum class Wiring { direct, lan };

    explicit TunnelLab(Wiring wiring = Wiring::direct);
    ~TunnelLab();
    TunnelLab(const TunnelLab &) = delete;
    TunnelLab &operator=(const TunnelLab &) = delete;

    // Empty when ready, else what is missing or went wrong.
    [[nodiscard]] const QString &problem() const { return _problem; }

    [[nodiscard]] DevServer &devServer() { return _env.server(); }
    [[nodiscard]] NetNamespace &client() { return *_client; }
    // Wiring::lan only.
    [[nodiscard]] LanLab &lan() { return *_lan; }
    [[nodiscard]] const QString &home() const { return _homePath; }
    // Root's run directories of this lab (not the machine's /var/run/tarvolix-vpn).
    [[nodiscard]] QString runBase() const { return _dir.filePath(QStringLiteral("run")); }
    // Linux, already root, commands run inside the client namespace.
    [[nodiscard]] VpnPlatform platform() const;

    // A fresh profile from "vpn-config" for the server, through the app's own profile issuing.
    [[nodiscard]] IssuedConfig issue(const QString &serverId = QStringLiteral("hk-1"));
    [[nodiscard]] const QString &serverAddress() const { return _serverAddress; }
    // The server's address inside the tunnel.
    [[nodiscard]] QString tunnelServerAddress() const;
    [[nodiscard]] int vpnConfigCalls();

    // Freezes / thaws the server's openvpn: to a client it is a server that vanished.
    void pauseServer();
    void resumeServer();
    // The server's openvpn restarts itself (SIGUSR1) and tells its clients to reconnect.
    void restartServer();

    // The openvpn processes running in the client namespace.
    [[nodiscard]] QList<qint64> clientOpenVpns() const;
    // An ICMP echo from the client namespace to the server through the tunnel.
    [[nodiscard]] bool pingThroughTunnel() const;
    // Ends every process in the client namespace and forgets the connection files.
    void clean();

private:
    void signalServer(int signal);

    QString _problem;
    QTemporaryDir _dir;
    QString _homePath;
    QByteArray _oldHome;
    TestEnv _env;
    Wiring _wiring = Wiring::direct;
    std::unique_ptr<NetNamespace> _client;
    std::unique_ptr<LanLab> _lan;
    std::unique_ptr<BackendClient> _backend;
    QString _serverAddress;
    QString _serverNamespace;
};
