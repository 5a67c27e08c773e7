/*
 * Drives the ip program to make throwaway network namespaces, join them with veth pairs and look
 * into them. The commands go through run(), which turns a failed start, a timeout or a non-zero
 * exit into false plus an error text. The constructor creates the namespace, linkTo() wires it to
 * another one, and the destructor kills what still runs inside before deleting it. A counter
 * shared by the whole process keeps the names of several objects apart.
 */
#include "netns.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> counter{0};
const QString kIp = QStringLiteral("ip");

} // namespace

QString NetNamespace::missingPrerequisite()
{
    if (::geteuid() != 0)
        return QStringLiteral("tunnel tests need root (they create network namespaces)");
    // Opening the device, not just looking for it, also catches a node that exists but cannot be
    // used here.
    const int fd = ::open("/dev/net/tun", O_RDWR);
    if (fd < 0)
        return QStringLiteral("tunnel tests need /dev/net/tun");
    ::close(fd);
    if (QStandardPaths::findExecutable(kIp).isEmpty())
        return QStringLiteral("tunnel tests need the ip program (iproute2)");
    // /usr/sbin is checked directly because it may not be on PATH.
    if (!QFileInfo::exists(QStringLiteral("/usr/sbin/openvpn"))
        && QStandardPaths::findExecutable(QStringLiteral("openvpn")).isEmpty())
        return QStringLiteral("tunnel tests need openvpn");
    return {};
}

bool NetNamespace::run(const QString &program, const QStringList &arguments, QString *output, QString *error)
{
    QProcess process;
    // A program that reads its input sees end of file at once and does not wait for the test.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // This is also false when the program could not be started. The error text is taken before
    // kill(), which would change it.
    if (!process.waitForFinished(10000)) {
        if (error)
            *error = program + QStringLiteral(" did not finish: ") + process.errorString();
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed: ")
                + QString::fromUtf8(process.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

NetNamespace::NetNamespace()
    : _name(QStringLiteral("tvx-cli-%1-%2").arg(::getpid()).arg(counter++))
{
    if (!run(kIp, {QStringLiteral("netns"), QStringLiteral("add"), _name}, nullptr, &_error))
        return;
    // From here on the destructor has a namespace to delete, whether or not the loopback step
    // below succeeds.
    _created = true;
    if (!run(kIp,
             {QStringLiteral("-n"), _name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
              QStringLiteral("up")},
             nullptr, &_error))
        _error.prepend(QStringLiteral("loopback: "));
}

NetNamespace::~NetNamespace()
{
    if (!_created)
        return;
    killProcesses();
    run(kIp, {QStringLiteral("netns"), QStringLiteral("delete"), _name});
}

QStringList NetNamespace::execPrefix() const
{
    return {kIp, QStringLiteral("netns"), QStringLiteral("exec"), _name};
}

bool NetNamespace::linkTo(const QString &peerNamespace, const QString &destination)
{
    const int index = (::getpid() + counter++) % 64;
    const QString net = QStringLiteral("10.215.%1.%2").arg(::getpid() % 250);
    const QString here = net.arg(index * 4 + 1);
    const QString there = net.arg(index * 4 + 2);
    // Linux allows 15 characters in an interface name; a seven-digit pid and a two-digit index
    // make 13.
    const QString inside = QStringLiteral("tvc%1a%2").arg(::getpid()).arg(index);
    const QString outside = QStringLiteral("tvc%1b%2").arg(::getpid()).arg(index);
    // The order matters: the pair must exist before its ends can get addresses, and this end must
    // be up with its address before the route is added, because the kernel refuses a gateway it
    // cannot reach.
    const QList<QStringList> steps = {
        {QStringLiteral("link"), QStringLiteral("add"), inside, QStringLiteral("netns"), _name, QStringLiteral("type"),
         QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), outside, QStringLiteral("netns"),
         peerNamespace},
        {QStringLiteral("-n"), _name, QStringLiteral("addr"), QStringLiteral("add"), here + QStringLiteral("/30"),
         QStringLiteral("dev"), inside},
        {QStringLiteral("-n"), peerNamespace, QStringLiteral("addr"), QStringLiteral("add"),
         there + QStringLiteral("/30"), QStringLiteral("dev"), outside},
        {QStringLiteral("-n"), _name, QStringLiteral("link"), QStringLiteral("set"), inside, QStringLiteral("up")},
        {QStringLiteral("-n"), peerNamespace, QStringLiteral("link"), QStringLiteral("set"), outside,
         QStringLiteral("up")},
        {QStringLiteral("-n"), _name, QStringLiteral("route"), QStringLiteral("add"),
         destination + QStringLiteral("/32"), QStringLiteral("via"), there},
    };
    // A failing step leaves the earlier ones in place and address() as it was.
    for (const QStringList &step : steps) {
        if (!run(kIp, step, nullptr, &_error))
            return false;
    }
    _address = here;
    return true;
}

QList<qint64> NetNamespace::processesIn(const QString &netns)
{
    QString out;
    // A failed ip call looks the same to the caller as a namespace with no processes.
    if (!run(kIp, {QStringLiteral("netns"), QStringLiteral("pids"), netns}, &out))
        return {};
    QList<qint64> pids;
    for (const QString &token : out.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        pids << token.toLongLong();
    return pids;
}

QList<qint64> NetNamespace::processes() const
{
    return processesIn(_name);
}

void NetNamespace::killProcesses() const
{
    // A process may fork between the listing and the signal, and a killed one takes a moment to
    // go, so this lists and kills again until nothing is left. It gives up after 20 rounds, about
    // a second of pauses plus the ip calls.
    for (int round = 0; round < 20; ++round) {
        const QList<qint64> pids = processes();
        if (pids.isEmpty())
            return;
        for (const qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
        QThread::msleep(50);
    }
}

// Goes by the device type, not by a name: one tun device of any name is enough. A failed ip call
// counts as no device.
bool NetNamespace::hasTunDevice(const QString &netns)
{
    QString json;
    QStringList args = {QStringLiteral("-j"), QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("type"),
                        QStringLiteral("tun")};
    if (!netns.isEmpty())
        args = QStringList{QStringLiteral("-n"), netns} + args;
    if (!run(kIp, args, &json))
        return false;
    return !QJsonDocument::fromJson(json.toUtf8()).array().isEmpty();
}
