#pragma once

#include "netns.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// The client's side of the leak lab: a LAN behind a router namespace, like a home network.
//
//   client ns (lan0 192.168.77.2) -- router ns (lan1 192.168.77.1, the LAN resolver)
//   router ns (srv0 10.216.0.1)    -- VPN server ns (srv1 10.216.0.2)
//   router ns (out0 198.51.100.1)  -- "outside" ns (out1 198.51.100.2, a web listener)
//
// The router masquerades the LAN, so whatever reaches the outside host straight from the LAN
// comes from 198.51.100.1, and through the tunnel from the VPN server's own address. The client
// namespace's /etc/resolv.conf (its /etc/netns copy) names the LAN resolver. Everything ends with
// the namespaces.
class LanLab final {
public:
    static constexpr auto outsideAddress = "198.51.100.2";
    static constexpr auto routerOutsideAddress = "198.51.100.1";
    static constexpr auto lanResolver = "192.168.77.1";

    // `client` must have run nothing yet (its resolv.conf is bound at each `ip netns exec`).
    LanLab(const NetNamespace &client, const QString &serverNamespace, const QString &serverAddress,
           const QString &recordDir);
    ~LanLab();
    LanLab(const LanLab &) = delete;
    LanLab &operator=(const LanLab &) = delete;

    // Empty when ready, else what went wrong.
    [[nodiscard]] const QString &problem() const { return _problem; }

    // The source of every request the outside host got, in order.
    [[nodiscard]] QStringList outsideSources() const;
    // Every question the LAN resolver got ("<source> <name> <type>"), in order.
    [[nodiscard]] QStringList lanQueries() const;
    // The client namespace's resolv.conf and its nftables tables, as they are now.
    [[nodiscard]] QByteArray clientResolvConf() const;
    [[nodiscard]] QString clientFirewallTables() const;

    // The steady stream of leak_probe.py from the client's namespace (one round a second).
    void startProbe(double intervalSeconds = 1.0);
    // The probe's lines so far ("http <source>|fail", "dns <address>|fail").
    [[nodiscard]] QStringList probeLines();
    void stopProbe();

private:
    bool ip(const QStringList &arguments);
    bool startListener(std::unique_ptr<QProcess> &process, const QString &netns, const QStringList &command);

    QString _problem;
    QString _client;
    QString _resolvDir;
    QString _outsideRecord;
    QString _lanRecord;
    NetNamespace _router;
    NetNamespace _outside;
    std::unique_ptr<QProcess> _resolver;
    std::unique_ptr<QProcess> _web;
    std::unique_ptr<QProcess> _probe;
    QStringList _probeLines;
};
