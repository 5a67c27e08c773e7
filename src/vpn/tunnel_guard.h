#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What keeps traffic inside the tunnel while the user wants it up: a firewall of the app's own
// (an nftables table on Linux, a pf anchor on macOS) and the tunnel's DNS servers applied while
// the tunnel is up and restored after it. Everything here builds texts that root runs; nothing
// runs or touches a file. The engine puts the steps into its privileged start and stop commands.

enum class GuardSystem { onLinux, onMacOs };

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
inline constexpr auto pfAnchor = "com.apple/tarvolix.vpn";

[[nodiscard]] GuardSystem currentSystem();

// The servers a configuration dials, as openvpn reads "remote", "port" and "proto"; remotes
// that are not IP literals go to `named` (the name in `address`) for the caller to resolve.
[[nodiscard]] QList<TunnelEndpoint> endpointsOf(const QString &config, QList<TunnelEndpoint> *named = nullptr);

// nft -f input that replaces the app's table in one transaction (no moment without rules).
[[nodiscard]] QString nftRuleset(const TunnelGuardOptions &options);
// pfctl -f input for the app's anchor.
[[nodiscard]] QString pfRules(const TunnelGuardOptions &options);

// The script openvpn runs as root for "up" and "down" (and the start and stop commands with
// script_type=restore): sets the pushed DNS servers and search domains for the tunnel and puts
// back what was there. Pushed values are checked before use. `runDir` is root-owned.
[[nodiscard]] QString dnsScript(GuardSystem system, const QString &runDir);
[[nodiscard]] inline QString dnsScriptName() { return QStringLiteral("dns-updown.sh"); }

// Shell steps for the privileged commands (POSIX sh, absolute program paths).
// Copies `source` (written by the client) to `target` in the root-owned `runDir`, then fails
// unless its SHA-256 is `sha256Hex` (the digest of the bytes the client built).
[[nodiscard]] QString installScriptStep(GuardSystem system, const QString &source, const QString &runDir,
                                        const QString &target, const QString &sha256Hex);
// Restores DNS settings left by a tunnel that ended without its down step (a crash).
[[nodiscard]] QString restoreDnsStep(const QString &scriptPath);
// Sets the firewall (or removes one left behind, when blocking is off).
[[nodiscard]] QString firewallUpStep(GuardSystem system, const TunnelGuardOptions &options, const QString &runDir);
[[nodiscard]] QString firewallDownStep(GuardSystem system, const QString &runDir);
// The privileged start's steps before openvpn starts: the DNS script installed (and checked),
// what a crashed tunnel left restored, the firewall set. `scriptSource` is the client's copy.
[[nodiscard]] QString startSteps(GuardSystem system, const TunnelGuardOptions &options, const QString &scriptSource,
                                 const QString &runDir, const QString &sha256Hex);
// The privileged stop's steps after openvpn ended: DNS restored, the firewall removed.
[[nodiscard]] QString stopSteps(GuardSystem system, const QString &runDir);
[[nodiscard]] inline QString scriptPath(const QString &runDir) { return runDir + QLatin1Char('/') + dnsScriptName(); }
// What openvpn's command line gets after the configuration for the DNS script.
[[nodiscard]] QStringList openVpnScriptOptions(const QString &scriptPath);

} // namespace TunnelGuard
