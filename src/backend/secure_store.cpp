/*
 * Keeps text entries in the system keychain, and separately in owner-only files for when the
 * keychain cannot be used. A keychain operation creates a job and hands it to run(), which probes
 * the store, starts the job and waits; the operation then reads the job's own error. A non-empty
 * text from run() means the caller must not touch the job again, an empty one leaves the caller to
 * delete it. The file half is synchronous and does not call the keychain half; SessionStore
 * chooses between them.
 */
#include "backend/secure_store.h"

#include "core/wait_within.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <qt6keychain/keychain.h>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One string shared by serviceName() and the test setter. Each job takes the name when it is
// constructed, so a change applies only to jobs made afterwards.
QString &serviceNameSlot()
{
    static QString name = QStringLiteral("TarvolixVPN");
    return name;
}

#ifdef Q_OS_LINUX
// Whether the Secret Service can answer without first making the user create a keyring: asked
// over D-Bus before any keychain job, so a machine without one falls back to the file at once
// instead of leaving a "new keyring" dialog on the screen. Empty text: go ahead.
QCoro::Task<QString> secretServiceMissing()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return QStringLiteral("no D-Bus session bus");
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const std::unique_ptr<QDBusPendingCallWatcher, DeleteLater> watcher(
        new QDBusPendingCallWatcher(bus.asyncCall(call, int(SecureStore::probeLimit.count()))));
    // The D-Bus call gives up after 3000 ms and this wait after 4000 ms, so a slow service
    // normally ends in an error reply and still reaches the KWallet check below. The wait's own
    // limit is the backstop.
    const bool answered = co_await waitWithin(watcher.get(), &QDBusPendingCallWatcher::finished,
                                              SecureStore::probeLimit + std::chrono::seconds(1));
    if (!answered)
        co_return QStringLiteral("the secret service did not answer");
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        // KWallet serves the keychain without the Secret Service interface.
        QDBusConnectionInterface *names = bus.interface();
        for (const char *wallet : {"org.kde.kwalletd6", "org.kde.kwalletd5", "org.kde.kwalletd"}) {
            if (names && names->isServiceRegistered(QString::fromLatin1(wallet)))
                co_return QString();
        }
        co_return QStringLiteral("no secret service on the session bus (%1)").arg(reply.error().name());
    }
    // ReadAlias answers with the path "/" when no collection has the alias, so a reply without an
    // error does not yet prove that a default keyring exists.
    if (reply.value().path() == QLatin1String("/"))
        co_return QStringLiteral("the secret service has no default keyring");
    co_return QString();
}
#else
QCoro::Task<QString> secretServiceMissing()
{
    // There is no probe on other systems; the empty text lets run() go on to start the job.
    co_return QString();
}
#endif

// Runs a job to its end. A keychain may ask the user first (unlock, allow), so the limit is long;
// a job that outlives it deletes itself when it finally ends, and the next call asks again.
// Empty text: the job finished and its own error() tells the rest.
QCoro::Task<QString> run(QKeychain::Job *job)
{
    // A QtKeychain job deletes itself after finishing by default, but the waiting coroutine
    // resumes on a later turn of the event loop, and the caller still needs error() and the text.
    // Deletion is therefore manual from here on.
    job->setAutoDelete(false);
    const QString missing = co_await secretServiceMissing();
    if (!missing.isEmpty()) {
        job->deleteLater();
        co_return missing;
    }
    QPointer<QKeychain::Job> guard(job);
    job->start();
    const bool done = co_await waitWithin(job, &QKeychain::Job::finished, SecureStore::answerLimit);
    // The wait answers false both for a time-out and for a destroyed job, so the guard must be
    // checked before the job is touched again.
    if (!guard)
        co_return QStringLiteral("the secure store went away");
    if (!done) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return QStringLiteral("the secure store did not answer within %1 s")
            .arg(SecureStore::answerLimit.count() / 1000);
    }
    co_return QString();
}

QString describe(QKeychain::Job *job)
{
    return QStringLiteral("%1 (%2)").arg(job->errorString()).arg(int(job->error()));
}

// Keeps ASCII letters, digits, "-", "." and "_" and turns the rest into "_", so a slash in a key
// cannot lead into another folder: "a/b:1" becomes "a_b_1". Keys that differ only in replaced
// characters share one file.
QString fileNameFor(const QString &key)
{
    QString name;
    for (const QChar c : key)
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('.')
                || c == QLatin1Char('_')
            ? c
            : QLatin1Char('_');
    return name;
}

} // namespace

QString SecureStore::serviceName()
{
    return serviceNameSlot();
}

void SecureStore::setServiceNameForTesting(const QString &name)
{
    serviceNameSlot() = name;
}

QCoro::Task<SecureStore::ReadResult> SecureStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(serviceName());
    job->setKey(key);
    ReadResult result;
    const QString unanswered = co_await run(job);
    if (!unanswered.isEmpty()) {
        // The status stays at its default, unavailable. The job already belongs to run()'s
        // cleanup, so it is not deleted here.
        result.error = unanswered;
        co_return result;
    }
    if (job->error() == QKeychain::NoError) {
        result.status = Status::ok;
        result.value = job->textData();
    } else if (job->error() == QKeychain::EntryNotFound) {
        result.status = Status::notFound;
    } else {
        result.error = describe(job);
    }
    job->deleteLater();
    co_return result;
}

QCoro::Task<QString> SecureStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setKey(key);
    job->setTextData(value);
    const QString unanswered = co_await run(job);
    if (!unanswered.isEmpty())
        co_return unanswered;
    // SessionStore::write() turns to the file on any non-empty text, so success must give an empty
    // one.
    const QString error = job->error() == QKeychain::NoError ? QString() : describe(job);
    job->deleteLater();
    co_return error;
}

QCoro::Task<QString> SecureStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(serviceName());
    job->setKey(key);
    const QString unanswered = co_await run(job);
    if (!unanswered.isEmpty())
        co_return unanswered;
    const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    const QString error = ok ? QString() : describe(job);
    job->deleteLater();
    co_return error;
}

// --- the owner-only file --------------------------------------------------------------------

QString FallbackFileStore::directory()
{
    // Read anew on each call; a variable that is set but empty counts as not set.
    const QString overridden = qEnvironmentVariable("TVX_CONFIG_DIR");
    return overridden.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) : overridden;
}

QString FallbackFileStore::pathFor(const QString &key)
{
    return QDir(directory()).filePath(fileNameFor(key));
}

// A file that cannot be opened gives none, whether it is missing or unreadable. An empty file
// gives an empty text, which is not the same as none.
std::optional<QString> FallbackFileStore::read(const QString &key)
{
    QFile file(pathFor(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Someone widened the permissions: narrow them again before going on.
    if (file.permissions()
        & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QString::fromUtf8(file.readAll());
}

QString FallbackFileStore::write(const QString &key, const QString &value)
{
    const QString dir = directory();
    if (!QDir().mkpath(dir))
        return QStringLiteral("cannot create ") + dir;
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    const QString path = pathFor(key);
    // The temporary file sits beside the target, so the rename stays within one folder. A leftover
    // from an interrupted write is unlinked first, because O_EXCL refuses an existing name.
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".tmp"));
    ::unlink(temp.constData());
    // Created owner-only from the start, then renamed over the old file in one step.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray bytes = value.toUtf8();
    qsizetype written = 0;
    // One write() may take only part of the bytes, so the loop goes on from the count so far: with
    // 100 bytes and 60 taken, the next call offers the last 40. An interrupted call is repeated;
    // any other failure leaves the count short.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // The data is flushed to disk before the rename, so the final name does not come to stand for
    // contents not yet stored. A short write skips the flush and counts as failed.
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        // The error text is taken before unlink(), which may overwrite errno. The target still has
        // its old contents here, since only a successful rename replaces it.
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temp.constData());
        return QStringLiteral("cannot write %1: %2").arg(path, error);
    }
    return {};
}

void FallbackFileStore::remove(const QString &key)
{
    QFile::remove(pathFor(key));
}
