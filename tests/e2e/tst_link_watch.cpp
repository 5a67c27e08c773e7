// The kernel's view of the network, watched over rtnetlink inside a namespace of the test's own:
// a link with the default route goes down and comes back, the default route goes and returns.
#include "netns.h"
#include "platform/link_watch.h"
#include "vpn/vpn_connectivity.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Makes the watcher inside `netns`: its sockets stay there once the thread has gone back.
std::unique_ptr<LinkWatch> watchInside(const QString &netns, QString *error)
{
    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there =
        ::open(QFile::encodeName(QStringLiteral("/var/run/netns/") + netns).constData(), O_RDONLY | O_CLOEXEC);
    std::unique_ptr<LinkWatch> watch;
    if (home >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0) {
        watch = systemLinkWatch(error);
        if (::setns(home, CLONE_NEWNET) != 0)
            qFatal("cannot return to the test's own network namespace");
    } else {
        *error = QStringLiteral("cannot enter the namespace");
    }
    for (const int fd : {home, there})
        if (fd >= 0)
            ::close(fd);
    return watch;
}

} // namespace

class TestLinkWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<NetNamespace> _ns;

    void ip(const QString &arguments)
    {
        QString error;
        QVERIFY2(NetNamespace::run(QStringLiteral("ip"),
                                   QStringList{QStringLiteral("-n"), _ns->name()} + arguments.split(QLatin1Char(' ')),
                                   nullptr, &error),
                 qPrintable(error));
    }

private Q_SLOTS:
    void init()
    {
        if (const QString missing = NetNamespace::missingPrerequisite(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        _ns = std::make_unique<NetNamespace>();
        QVERIFY2(_ns->isValid(), qPrintable(_ns->error()));
        // A pair with both ends here: the far end keeps the near one's carrier up.
        ip(QStringLiteral("link add tvxw0 type veth peer name tvxw1"));
        ip(QStringLiteral("addr add 10.213.0.2/24 dev tvxw0"));
        ip(QStringLiteral("link set tvxw1 up"));
        ip(QStringLiteral("link set tvxw0 up"));
        ip(QStringLiteral("route add default via 10.213.0.1 dev tvxw0"));
    }
    void cleanup() { _ns.reset(); }

    // Each step's expected state after it, as the connectivity stream the VPN service reads
    // reports it; a step that changes nothing reports nothing.
    void linkAndRouteChanges()
    {
        QString error;
        std::unique_ptr<LinkWatch> watch = watchInside(_ns->name(), &error);
        QVERIFY2(watch, qPrintable(error));
        QVERIFY(watch->online());
        std::unique_ptr<ConnectivityStream> stream = linkWatchStream(std::move(watch));
        QSignalSpy changes(stream.get(), &ConnectivityStream::changed);
        QSignalSpy failures(stream.get(), &ConnectivityStream::failed);

        const QList<std::pair<QString, std::optional<bool>>> steps = {
            {QStringLiteral("link set tvxw0 down"), false},
            {QStringLiteral("link set tvxw0 up"), std::nullopt}, // up, but its default route is gone
            {QStringLiteral("route add default via 10.213.0.1 dev tvxw0"), true},
            {QStringLiteral("addr add 10.213.0.9/24 dev tvxw0"), std::nullopt},
            {QStringLiteral("link set tvxw1 down"), false}, // the carrier goes, the route stays
            {QStringLiteral("link set tvxw1 up"), true},
            {QStringLiteral("route del default"), false},
            {QStringLiteral("route add default via 10.213.0.1 dev tvxw0"), true},
        };
        for (const auto &[command, expected] : steps) {
            ip(command);
            if (expected) {
                QVERIFY2(changes.wait(3000), qPrintable(command));
                QCOMPARE(changes.size(), 1);
                QCOMPARE(changes.takeFirst().at(0).toBool(), *expected);
            } else {
                QVERIFY2(!changes.wait(400), qPrintable(command));
            }
        }
        QCOMPARE(failures.size(), 0);
    }

    // A namespace with only its loopback has no way out.
    void loopbackAloneIsOffline()
    {
        ip(QStringLiteral("link del tvxw0"));
        QString error;
        const std::unique_ptr<LinkWatch> watch = watchInside(_ns->name(), &error);
        QVERIFY2(watch, qPrintable(error));
        QVERIFY(!watch->online());
    }
};

QTEST_GUILESS_MAIN(TestLinkWatch)
#include "tst_link_watch.moc"
