#include "vpn/tunnel_guard.h"

#include "vpn/openvpn_profile.h"

#include <QHostAddress>

namespace {

// POSIX shell word in single quotes.
QString q(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString protocolOf(const QString &proto)
{
    return proto.startsWith(QLatin1String("tcp")) ? QStringLiteral("tcp") : QStringLiteral("udp");
}

// The local network when the user allows it: private, link-local, multicast and broadcast.
const QStringList kLan4 = {QStringLiteral("10.0.0.0/8"),     QStringLiteral("172.16.0.0/12"),
                           QStringLiteral("192.168.0.0/16"), QStringLiteral("169.254.0.0/16"),
                           QStringLiteral("224.0.0.0/4"),    QStringLiteral("255.255.255.255")};
const QStringList kLan6 = {QStringLiteral("fe80::/10"), QStringLiteral("fc00::/7"), QStringLiteral("ff00::/8")};

void collect(const QList<OpenVpnEntry> &entries, QString *port, QString *proto, QList<QStringList> *remotes)
{
    for (const OpenVpnEntry &entry : entries) {
        if (entry.kind == OpenVpnEntry::Kind::connection) {
            QString innerPort = *port;
            QString innerProto = *proto;
            QList<QStringList> inner;
            collect(entry.entries, &innerPort, &innerProto, &inner);
            for (QStringList &r : inner) {
                // A connection block's own port/proto apply to its remotes.
                if (r.size() < 2)
                    r << innerPort;
                if (r.size() < 3)
                    r << innerProto;
            }
            *remotes += inner;
            continue;
        }
        if (entry.kind != OpenVpnEntry::Kind::directive || entry.words.isEmpty())
            continue;
        const QString &name = entry.words.first();
        if ((name == QLatin1String("port") || name == QLatin1String("rport")) && entry.words.size() > 1)
            *port = entry.words.at(1);
        else if (name == QLatin1String("proto") && entry.words.size() > 1)
            *proto = entry.words.at(1);
        else if (name == QLatin1String("remote") && entry.words.size() > 1)
            remotes->append(entry.words.mid(1));
    }
}

} // namespace

GuardSystem TunnelGuard::currentSystem()
{
#ifdef Q_OS_MACOS
    return GuardSystem::onMacOs;
#else
    return GuardSystem::onLinux;
#endif
}

QList<TunnelEndpoint> TunnelGuard::endpointsOf(const QString &config, QList<TunnelEndpoint> *named)
{
    const OpenVpnProfileRead read = readOpenVpnProfile(config.toUtf8());
    QString port = QStringLiteral("1194");
    QString proto = QStringLiteral("udp");
    QList<QStringList> remotes;
    collect(read.entries, &port, &proto, &remotes);
    QList<TunnelEndpoint> found;
    for (const QStringList &remote : remotes) {
        bool numeric = false;
        const int remotePort = (remote.size() > 1 ? remote.at(1) : port).toInt(&numeric);
        if (!numeric || remotePort < 1 || remotePort > 65535)
            continue;
        const QString protocol = protocolOf(remote.size() > 2 ? remote.at(2) : proto);
        const QHostAddress address(remote.first());
        if (address.isNull()) {
            const TunnelEndpoint name{remote.first(), remotePort, protocol};
            if (named && !named->contains(name))
                named->append(name);
            continue;
        }
        const TunnelEndpoint endpoint{address.toString(), remotePort, protocol};
        if (!found.contains(endpoint))
            found << endpoint;
    }
    return found;
}

QString TunnelGuard::nftRuleset(const TunnelGuardOptions &options)
{
    const QString table = QLatin1String(nftTable);
    // Declaring the table first makes the delete succeed when there is none yet.
    QString text = QStringLiteral("table inet %1\ndelete table inet %1\ntable inet %1 {\n").arg(table);
    text += QStringLiteral("  chain output {\n    type filter hook output priority 0; policy drop;\n");
    text += QStringLiteral("    oifname \"lo\" accept\n");
    // The tunnel's device, whatever number openvpn gives it on a reconnect.
    text += QStringLiteral("    oifname \"tun*\" accept\n");
    for (const TunnelEndpoint &server : options.servers) {
        const bool v6 = server.address.contains(QLatin1Char(':'));
        text += QStringLiteral("    %1 daddr %2 %3 dport %4 accept\n")
                    .arg(v6 ? QStringLiteral("ip6") : QStringLiteral("ip"), server.address, server.protocol,
                         QString::number(server.port));
    }
    // DHCP keeps the machine's address on its network while everything else waits.
    text += QStringLiteral("    udp sport 68 udp dport 67 accept\n");
    if (options.allowLan) {
        text += QStringLiteral("    ip daddr { %1 } accept\n").arg(kLan4.join(QStringLiteral(", ")));
        text += QStringLiteral("    ip6 daddr { %1 } accept\n").arg(kLan6.join(QStringLiteral(", ")));
    }
    // Refused at once rather than dropped: programs fail fast instead of hanging.
    text += QStringLiteral("    counter reject with icmpx type admin-prohibited\n  }\n}\n");
    return text;
}

QString TunnelGuard::pfRules(const TunnelGuardOptions &options)
{
    // pf matches interfaces by name only: the utun devices openvpn may get.
    QStringList tunnels;
    for (int i = 0; i < 16; ++i)
        tunnels << QStringLiteral("utun%1").arg(i);
    QString text = QStringLiteral("tunnel_if = \"{ %1 }\"\n").arg(tunnels.join(QLatin1Char(' ')));
    text += QStringLiteral("block return out all\n");
    text += QStringLiteral("pass out quick on lo0 all\n");
    text += QStringLiteral("pass out quick on $tunnel_if all\n");
    for (const TunnelEndpoint &server : options.servers) {
        const bool v6 = server.address.contains(QLatin1Char(':'));
        text += QStringLiteral("pass out quick %1 proto %2 to %3 port %4\n")
                    .arg(v6 ? QStringLiteral("inet6") : QStringLiteral("inet"), server.protocol, server.address,
                         QString::number(server.port));
    }
    text += QStringLiteral("pass out quick inet proto udp from any port 68 to any port 67\n");
    if (options.allowLan) {
        text += QStringLiteral("pass out quick inet to { %1 }\n").arg(kLan4.join(QLatin1Char(' ')));
        text += QStringLiteral("pass out quick inet6 to { %1 }\n").arg(kLan6.join(QLatin1Char(' ')));
    }
    return text;
}

QString TunnelGuard::dnsScript(GuardSystem system, const QString &runDir)
{
    // The pushed options arrive as foreign_option_1.. in openvpn's environment; a server could
    // push anything, so only addresses and domain names pass.
    QString text = QStringLiteral(
        "#!/bin/sh\n"
        "# Run by root: openvpn's up and down steps (script_type up/down), and the app's start and\n"
        "# stop commands (script_type=restore) for what a tunnel that never ran its down step left.\n"
        "umask 077\n"
        "run=%1\n"
        "servers=''\n"
        "domains=''\n"
        "i=1\n"
        "while :; do\n"
        "  eval \"opt=\\${foreign_option_$i:-}\"\n"
        "  [ -n \"$opt\" ] || break\n"
        "  case \"$opt\" in\n"
        "    'dhcp-option DNS '*) v=${opt#dhcp-option DNS }\n"
        "      case \"$v\" in ''|*[!0-9A-Fa-f:.]*) ;; *) servers=\"$servers $v\" ;; esac ;;\n"
        "    'dhcp-option DOMAIN '*|'dhcp-option DOMAIN-SEARCH '*) v=${opt##* }\n"
        "      case \"$v\" in ''|*[!A-Za-z0-9.-]*) ;; *) domains=\"$domains $v\" ;; esac ;;\n"
        "  esac\n"
        "  i=$((i+1))\n"
        "done\n"
        "case \"${dev:-}\" in *[!A-Za-z0-9_.-]*) exit 1 ;; esac\n")
                       .arg(q(runDir));
    if (system == GuardSystem::onLinux) {
        text += QStringLiteral(
            "saved=\"$run/resolv.conf.saved\"\n"
            "resolved() {\n"
            "  [ -x /usr/bin/resolvectl ] && [ -L /etc/resolv.conf ] || return 1\n"
            "  case \"$(/usr/bin/readlink /etc/resolv.conf)\" in */systemd/resolve/*) return 0 ;; esac\n"
            "  return 1\n"
            "}\n"
            "# Written in place: the file may be a bind mount, which a rename would not replace.\n"
            "restore() {\n"
            "  [ -f \"$saved\" ] || return 0\n"
            "  /bin/cat \"$saved\" > /etc/resolv.conf && /bin/rm -f \"$saved\"\n"
            "}\n"
            "case \"${script_type:-}\" in\n"
            "  up)\n"
            "    [ -n \"$servers\" ] || exit 0\n"
            "    if resolved; then\n"
            "      /usr/bin/resolvectl dns \"$dev\" $servers || exit 1\n"
            "      /usr/bin/resolvectl domain \"$dev\" '~.' $domains || exit 1\n"
            "      /usr/bin/resolvectl default-route \"$dev\" yes 2>/dev/null\n"
            "      exit 0\n"
            "    fi\n"
            "    restore || exit 1\n"
            "    /bin/cat /etc/resolv.conf > \"$saved.new\" && /bin/mv \"$saved.new\" \"$saved\" || exit 1\n"
            "    {\n"
            "      echo '# set by TarvolixVPN while its tunnel is up'\n"
            "      for s in $servers; do echo \"nameserver $s\"; done\n"
            "      [ -z \"$domains\" ] || echo \"search$domains\"\n"
            "    } > /etc/resolv.conf\n"
            "    ;;\n"
            "  down)\n"
            "    if resolved; then /usr/bin/resolvectl revert \"$dev\" 2>/dev/null; exit 0; fi\n"
            "    restore\n"
            "    ;;\n"
            "  restore) restore ;;\n"
            "esac\n"
            "exit 0\n");
        return text;
    }
    text += QStringLiteral(
        "sc() { /usr/sbin/scutil; }\n"
        "has() { printf 'show %s\\n' \"$1\" | sc | /usr/bin/grep -qv 'No such key'; }\n"
        "saved='State:/Network/TarvolixVPN/Saved'\n"
        "restore() {\n"
        "  has \"$saved\" || return 0\n"
        "  p=$(printf 'show %s\\n' \"$saved\" | sc | /usr/bin/sed -n 's/^ *Service : //p')\n"
        "  case \"$p\" in ''|*[!A-Za-z0-9-]*) printf 'remove %s\\n' \"$saved\" | sc; return 0 ;; esac\n"
        "  if has \"$saved/DNS\"; then\n"
        "    printf 'get %s/DNS\\nset State:/Network/Service/%s/DNS\\nremove %s/DNS\\n' \"$saved\" \"$p\" \"$saved\" | sc\n"
        "  else\n"
        "    printf 'remove State:/Network/Service/%s/DNS\\n' \"$p\" | sc\n"
        "  fi\n"
        "  printf 'remove %s\\n' \"$saved\" | sc\n"
        "}\n"
        "case \"${script_type:-}\" in\n"
        "  up)\n"
        "    [ -n \"$servers\" ] || exit 0\n"
        "    restore\n"
        "    p=$(printf 'show State:/Network/Global/IPv4\\n' | sc | /usr/bin/sed -n 's/^ *PrimaryService : //p')\n"
        "    case \"$p\" in ''|*[!A-Za-z0-9-]*) exit 1 ;; esac\n"
        "    if has \"State:/Network/Service/$p/DNS\"; then\n"
        "      printf 'get State:/Network/Service/%s/DNS\\nset %s/DNS\\n' \"$p\" \"$saved\" | sc\n"
        "    fi\n"
        "    printf 'd.init\\nd.add Service %s\\nset %s\\n' \"$p\" \"$saved\" | sc\n"
        "    {\n"
        "      echo 'd.init'\n"
        "      echo \"d.add ServerAddresses *$servers\"\n"
        "      [ -z \"$domains\" ] || echo \"d.add SearchDomains *$domains\"\n"
        "      echo \"set State:/Network/Service/$p/DNS\"\n"
        "    } | sc\n"
        "    ;;\n"
        "  down|restore) restore ;;\n"
        "esac\n"
        "exit 0\n");
    return text;
}

QString TunnelGuard::installScriptStep(GuardSystem system, const QString &source, const QString &runDir,
                                       const QString &target, const QString &sha256Hex)
{
    const QString digest = system == GuardSystem::onMacOs ? QStringLiteral("/usr/bin/shasum -a 256")
                                                        : QStringLiteral("/usr/bin/sha256sum");
    // "$$": parallel starts never share the copy being checked.
    const QString next = q(target + QStringLiteral(".new.")) + QStringLiteral("$$");
    return QStringLiteral("/bin/mkdir -p %1 && /bin/chmod 700 %1 && /bin/rm -f %3 && /bin/cp %2 %3 && "
                          "/bin/chmod 700 %3 && [ \"$(%4 %3 | /usr/bin/cut -d ' ' -f 1)\" = %5 ] && /bin/mv -f %3 %6 "
                          "|| { /bin/rm -f %3; echo 'the DNS script does not match its digest' >&2; exit 1; }")
        .arg(q(runDir), q(source), next, digest, q(sha256Hex.toLower()), q(target));
}

QString TunnelGuard::restoreDnsStep(const QString &scriptPath)
{
    return QStringLiteral("if [ -f %1 ]; then script_type=restore /bin/sh %1; fi").arg(q(scriptPath));
}

QString TunnelGuard::firewallUpStep(GuardSystem system, const TunnelGuardOptions &options, const QString &runDir)
{
    if (!options.block)
        return firewallDownStep(system, runDir);
    if (system == GuardSystem::onLinux)
        return QStringLiteral("printf '%s' %1 | /usr/sbin/nft -f - || { echo 'could not set the firewall' >&2; exit 1; }")
            .arg(q(nftRuleset(options)));
    // pf counts its users: the token taken here is given back by the stop.
    const QString token = q(runDir + QStringLiteral("/pf.token"));
    return QStringLiteral("printf '%s' %1 | /sbin/pfctl -a %2 -f - 2>/dev/null || { echo 'could not set the firewall' >&2; "
                          "exit 1; }; if [ ! -s %3 ]; then /sbin/pfctl -E 2>&1 | /usr/bin/sed -n 's/^Token : //p' > %3; fi")
        .arg(q(pfRules(options)), q(QLatin1String(pfAnchor)), token);
}

QString TunnelGuard::firewallDownStep(GuardSystem system, const QString &runDir)
{
    if (system == GuardSystem::onLinux)
        return QStringLiteral("/usr/sbin/nft delete table inet %1 2>/dev/null; true").arg(QLatin1String(nftTable));
    const QString token = q(runDir + QStringLiteral("/pf.token"));
    return QStringLiteral("/sbin/pfctl -a %1 -F all 2>/dev/null; if [ -s %2 ]; then /sbin/pfctl -X \"$(/bin/cat %2)\" "
                          "2>/dev/null; fi; /bin/rm -f %2; true")
        .arg(q(QLatin1String(pfAnchor)), token);
}

QStringList TunnelGuard::openVpnScriptOptions(const QString &scriptPath)
{
    // Level 2 for the app's own root-owned script alone: the profile names none (the allow-list
    // refuses every script directive), and pushed options cannot name scripts.
    return {QStringLiteral("--script-security"), QStringLiteral("2"), QStringLiteral("--up"), scriptPath,
            QStringLiteral("--down"), scriptPath, QStringLiteral("--up-restart")};
}

QString TunnelGuard::startSteps(GuardSystem system, const TunnelGuardOptions &options, const QString &scriptSource,
                                const QString &runDir, const QString &sha256Hex)
{
    const QString script = scriptPath(runDir);
    return QStringList{installScriptStep(system, scriptSource, runDir, script, sha256Hex), restoreDnsStep(script),
                       firewallUpStep(system, options, runDir)}
        .join(QStringLiteral("; "));
}

QString TunnelGuard::stopSteps(GuardSystem system, const QString &runDir)
{
    return restoreDnsStep(scriptPath(runDir)) + QStringLiteral("; ") + firewallDownStep(system, runDir);
}
