#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What keeps traffic inside the tunnel while the user wants it up: a firewall of the app's own
// (an nftables table on Linux, a pf anchor on macOS) and the tunnel's DNS servers applied while
// the tunnel is up and restored after it. Root's script (tarvolix-vpn-privileged) does both;
// the client tells it which servers openvpn dials and what the user chose.

// One address the tunnel's openvpn dials.
struct TunnelEndpoint {
    QString address; // an IP literal
    int port = 1194;
    QString protocol; // "udp" or "tcp"

    bool operator==(const TunnelEndpoint &) const = default;
};

struct TunnelGuardOptions {
    // Block everything outside the tunnel from the start command to the user's stop.
    bool block = true;
    // With blocking: the local network stays reachable (private, link-local and multicast ranges).
    bool allowLan = false;
    QList<TunnelEndpoint> servers;
};

namespace TunnelGuard {

inline constexpr auto nftTable = "tarvolix_vpn";
inline constexpr auto dnsScriptName = "dns-updown.sh";

// The servers a configuration dials, as openvpn reads "remote", "port" and "proto"; remotes
// that are not IP literals go to `named` (the name in `address`) for the caller to resolve.
[[nodiscard]] QList<TunnelEndpoint> endpointsOf(const QString &config, QList<TunnelEndpoint> *named = nullptr);

// What root's start command gets for the guard: "guard block|block-lan|off", then
// "server ADDRESS PORT PROTOCOL" for each server, then "dns" (apply the pushed DNS). Root
// builds the firewall and the DNS script from its own texts and checks every value.
[[nodiscard]] QStringList rootArguments(const TunnelGuardOptions &options);

} // namespace TunnelGuard
