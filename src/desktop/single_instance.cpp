#include "desktop/single_instance.h"

#include "core/log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {

constexpr const char *kWho = "SingleInstance";
constexpr int kHandOverMs = 2000;

} // namespace

SingleInstance::SingleInstance(QString directory, QObject *parent)
    : QObject(parent)
    , _dir(directory.isEmpty() ? defaultDirectory() : std::move(directory))
{}

SingleInstance::~SingleInstance()
{
    if (_server)
        _server->close();
}

QString SingleInstance::defaultDirectory()
{
    // The runtime folder is the user's own and goes at log-out; the temporary folder, shared by
    // every user, gets a name of this user's.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath() + QStringLiteral("/tarvolix-vpn-") + QString::number(::getuid());
}

QString SingleInstance::socketPath() const
{
    return QDir(_dir).filePath(QStringLiteral("tarvolix-vpn.sock"));
}

SingleInstance::Role SingleInstance::claim(const QByteArray &request)
{
    if (!QDir().mkpath(_dir)) {
        tvxlog::line(lcDesktop, kWho, QStringLiteral("no folder for the hand-over point, running alone"));
        return Role::alone;
    }
    QFile::setPermissions(_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    _lock = std::make_unique<QLockFile>(QDir(_dir).filePath(QStringLiteral("tarvolix-vpn.lock")));
    // Only a lock whose process is gone is stale, however old it is.
    _lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(kHandOverMs);
    while (true) {
        if (_lock->tryLock(0)) {
            _serve();
            return _server ? Role::primary : Role::alone;
        }
        if (_lock->error() != QLockFile::LockFailedError)
            break;
        // Another instance holds the lock; it may still be starting and not listen yet.
        if (_handOver(request))
            return Role::handedOver;
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    tvxlog::line(lcDesktop, kWho, QStringLiteral("the running instance did not answer, running alone"));
    return Role::alone;
}

bool SingleInstance::_handOver(const QByteArray &request)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(300))
        return false;
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(500))
        return false;
    // The running instance answers once it has taken the request.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(1000))
            return false;
    return socket.readLine().trimmed() == "ok";
}

void SingleInstance::_serve()
{
    // A socket file left by a crashed run would make listen() fail.
    QLocalServer::removeServer(socketPath());
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(socketPath())) {
        tvxlog::error(lcDesktop, kWho, QStringLiteral("cannot listen for a second start"), _server->errorString());
        _server.reset();
        return;
    }
    connect(_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray request = socket->readLine().trimmed().left(64);
                socket->write("ok\n");
                socket->flush();
                tvxlog::line(lcDesktop, kWho, QStringLiteral("a second start handed over"));
                Q_EMIT activated(request);
            });
        }
    });
}
