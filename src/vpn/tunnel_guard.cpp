/*
 * Finds the servers a profile dials and builds the argument list that carries them, with the
 * blocking mode, to the root side. endpointsOf reads the profile, lets collect() gather the
 * remotes, then sorts them into numeric addresses and host names. A profile that is refused on
 * reading has no entries and so gives no servers.
 */
#include "vpn/tunnel_guard.h"

#include "vpn/openvpn_profile.h"

#include <QHostAddress>

namespace {

// Goes by the prefix, so "tcp4" and "tcp-client" give "tcp"; anything else counts as udp.
QString protocolOf(const QString &proto)
{
    return proto.startsWith(QLatin1String("tcp")) ? QStringLiteral("tcp") : QStringLiteral("udp");
}

void collect(const QList<OpenVpnEntry> &entries, QString *port, QString *proto, QList<QStringList> *remotes)
{
    for (const OpenVpnEntry &entry : entries) {
        if (entry.kind == OpenVpnEntry::Kind::connection) {
            // The block starts from the outer values read so far and changes only its own copies,
            // so its port does not leak to remotes outside.
            QString innerPort = *port;
            QString innerProto = *proto;
            QList<QStringList> inner;
            collect(entry.entries, &innerPort, &innerProto, &inner);
            // Done after the whole block is read, so a port line below the remote still counts.
            // The port must go in before the protocol, as position decides the meaning: {host}
            // becomes {host, 443}, then {host, 443, tcp}.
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
        // Outer remotes without a port or protocol of their own get the last values found at the
        // top level.
        const int remotePort = (remote.size() > 1 ? remote.at(1) : port).toInt(&numeric);
        if (!numeric || remotePort < 1 || remotePort > 65535)
            continue;
        const QString protocol = protocolOf(remote.size() > 2 ? remote.at(2) : proto);
        const QHostAddress address(remote.first());
        // Not a numeric address, so a host name: it goes to `named` if the caller passed a list,
        // and is left out of the result either way.
        if (address.isNull()) {
            const TunnelEndpoint name{remote.first(), remotePort, protocol};
            if (named && !named->contains(name))
                named->append(name);
            continue;
        }
        // toString() gives one spelling per address, so the same IPv6 address written in two ways
        // is listed once.
        const TunnelEndpoint endpoint{address.toString(), remotePort, protocol};
        if (!found.contains(endpoint))
            found << endpoint;
    }
    return found;
}

QStringList TunnelGuard::rootArguments(const TunnelGuardOptions &options)
{
    // With `block` off, allowLan has no effect. One server gives, for example: guard block-lan
    // server <address> 1194 udp dns.
    QStringList arguments{QStringLiteral("guard"),
                          !options.block         ? QStringLiteral("off")
                              : options.allowLan ? QStringLiteral("block-lan")
                                                 : QStringLiteral("block")};
    for (const TunnelEndpoint &server : options.servers)
        arguments << QStringLiteral("server") << server.address << QString::number(server.port) << server.protocol;
    arguments << QStringLiteral("dns");
    return arguments;
}
