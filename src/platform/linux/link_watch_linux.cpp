/*
 * Follows the kernel's links, addresses and routes over two rtnetlink sockets and reduces them to
 * one online flag. The event socket only wakes the watcher: its messages are read and dropped, and
 * each batch restarts a short timer. When the timer runs out, the whole state is asked for afresh
 * on the query socket, links first and then IPv4 and IPv6 routes. A signal goes out if the flag
 * differs or the query failed. The factory hands out a watch only after open() has succeeded, so
 * its first state is already known.
 */
#include "platform/link_watch.h"

#include <QSocketNotifier>
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemError(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Events come in bursts (a link going down takes its addresses and routes with it): the state
// is read once the burst is over.
constexpr int kSettleMs = 100;

class RtnetlinkWatch final : public LinkWatch {
public:
    // Also runs after an open() that failed halfway, hence the check for descriptors still at -1.
    ~RtnetlinkWatch() override
    {
        for (const int fd : {_events, _queries})
            if (fd >= 0)
                ::close(fd);
    }

    bool open(QString *error)
    {
        // The event socket must not block, because drainEvents() reads until nothing is left; the
        // query socket does block, because dump() waits for its answer.
        _events = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        _queries = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (_events < 0 || _queries < 0) {
            *error = systemError("cannot open a netlink socket");
            return false;
        }
        sockaddr_nl groups = {};
        groups.nl_family = AF_NETLINK;
        groups.nl_groups =
            RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(_events, reinterpret_cast<sockaddr *>(&groups), sizeof groups) != 0) {
            *error = systemError("cannot follow the network's changes");
            return false;
        }
        // A reply that never comes must not hang the interface.
        timeval limit = {1, 0};
        ::setsockopt(_queries, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // Read only after the bind: a change during this first read is then already queued on the
        // event socket and fires the notifier later. Reading before the bind could miss it.
        const std::optional<bool> now = readState(error);
        if (!now)
            return false;
        _online = *now;
        _notifier = new QSocketNotifier(_events, QSocketNotifier::Read, this);
        connect(_notifier, &QSocketNotifier::activated, this, &RtnetlinkWatch::drainEvents);
        _settle.setSingleShot(true);
        _settle.setInterval(kSettleMs);
        connect(&_settle, &QTimer::timeout, this, &RtnetlinkWatch::reread);
        return true;
    }

    [[nodiscard]] bool online() const override { return _online; }

private:
    void drainEvents()
    {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(_events, buffer, sizeof buffer, 0);
            if (got > 0)
                continue;
            if (got < 0 && errno == ENOBUFS)
                continue; // events were lost: the re-read below covers them
            break;
        }
        // Starting a running timer begins its 100 ms again: events at 0 and 60 ms give one read at
        // 160 ms.
        _settle.start();
    }

    void reread()
    {
        QString error;
        const std::optional<bool> now = readState(&error);
        if (!now) {
            // The last known state stays in place, and the next event leads to another try.
            Q_EMIT failed(error);
            return;
        }
        if (*now == _online)
            return;
        _online = *now;
        Q_EMIT changed(_online);
    }

    // One dump request; every message of the answer goes to `each`.
    bool dump(int type, unsigned char family, const std::function<void(const nlmsghdr *)> &each, QString *error)
    {
        struct {
            nlmsghdr header;
            rtgenmsg body;
        } request = {};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
        request.header.nlmsg_type = static_cast<unsigned short>(type);
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        // A fresh number per request lets the loop below skip late messages of an earlier dump
        // that was given up.
        request.header.nlmsg_seq = ++_seq;
        request.body.rtgen_family = family;
        if (::send(_queries, &request, request.header.nlmsg_len, 0) < 0) {
            *error = systemError("cannot ask for the network's state");
            return false;
        }
        alignas(nlmsghdr) char buffer[32768];
        // An answer may take several reads, each holding several messages, and ends at NLMSG_DONE.
        // The one-second limit applies to each read, not to the whole dump.
        for (;;) {
            const ssize_t got = ::recv(_queries, buffer, sizeof buffer, 0);
            if (got <= 0) {
                *error = systemError("no answer about the network's state");
                return false;
            }
            int left = static_cast<int>(got);
            for (auto *h = reinterpret_cast<const nlmsghdr *>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_seq != _seq)
                    continue;
                if (h->nlmsg_type == NLMSG_DONE)
                    return true;
                if (h->nlmsg_type == NLMSG_ERROR) {
                    *error = QStringLiteral("the kernel refused the network query");
                    return false;
                }
                each(h);
            }
        }
    }

    // Online: a unicast default route of the main table leaves through a link that is up and
    // has a carrier (not the loopback).
    std::optional<bool> readState(QString *error)
    {
        // Filled first, because the route callback looks up its interfaces here.
        QSet<int> upLinks;
        const bool linksRead = dump(
            RTM_GETLINK, AF_UNSPEC,
            [&upLinks](const nlmsghdr *h) {
                if (h->nlmsg_type != RTM_NEWLINK)
                    return;
                const auto *link = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
                const unsigned flags = link->ifi_flags;
                if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK))
                    upLinks.insert(link->ifi_index);
            },
            error);
        if (!linksRead)
            return std::nullopt;
        bool online = false;
        const auto route = [&upLinks, &online](const nlmsghdr *h) {
            if (h->nlmsg_type != RTM_NEWROUTE)
                return;
            const auto *rt = static_cast<const rtmsg *>(NLMSG_DATA(h));
            if (rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST)
                return;
            // The header field has only 8 bits. RTA_TABLE carries the full id and replaces it, so
            // the table is compared only after the attributes are read.
            unsigned table = rt->rtm_table;
            QList<int> outputs;
            int length = static_cast<int>(RTM_PAYLOAD(h));
            for (auto *a = RTM_RTA(rt); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
                if (a->rta_type == RTA_TABLE)
                    table = *static_cast<const unsigned *>(RTA_DATA(a));
                else if (a->rta_type == RTA_OIF)
                    outputs << *static_cast<const int *>(RTA_DATA(a));
                else if (a->rta_type == RTA_MULTIPATH) {
                    // A multipath route nests its hops in one attribute. The bytes left are
                    // reduced before the pointer moves on, because that needs the current hop's
                    // length.
                    int hops = static_cast<int>(RTA_PAYLOAD(a));
                    for (auto *hop = static_cast<const rtnexthop *>(RTA_DATA(a)); RTNH_OK(hop, hops);
                         hops -= NLMSG_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop))
                        outputs << hop->rtnh_ifindex;
                }
            }
            if (table != RT_TABLE_MAIN)
                return;
            // One usable link is enough: with links 2 and 5 up, a route over 3 and 5 means online.
            // Both dumps share the flag, so either address family suffices.
            for (const int link : std::as_const(outputs))
                online = online || upLinks.contains(link);
        };
        if (!dump(RTM_GETROUTE, AF_INET, route, error) || !dump(RTM_GETROUTE, AF_INET6, route, error))
            return std::nullopt;
        return online;
    }

    int _events = -1;
    int _queries = -1;
    unsigned _seq = 0;
    bool _online = false;
    QSocketNotifier *_notifier = nullptr;
    QTimer _settle;
};

} // namespace

std::unique_ptr<LinkWatch> systemLinkWatch(QString *error)
{
    auto watch = std::make_unique<RtnetlinkWatch>();
    if (!watch->open(error))
        return nullptr;
    return watch;
}
