#include "backend/secure_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString &serviceNameSlot()
{
    static QString name = QStringLiteral("TarvolixVPN");
    return name;
}

// A store that once left a job unanswered is not asked again this run: every later call would
// cost the whole time limit.
bool &stalled()
{
    static bool value = false;
    return value;
}

// Waits for a job within the time limit. A job that outlives the limit deletes itself when it
// finally ends; the caller treats the store as unavailable.
QCoro::Task<bool> finished(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    if (stalled()) {
        job->deleteLater();
        co_return false;
    }
    QPointer<QKeychain::Job> guard(job);
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, SecureStore::timeLimit);
    if (!done) {
        stalled() = true;
        if (guard)
            QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return false;
    }
    co_return true;
}

QString unanswered()
{
    return QStringLiteral("the secure store did not answer within %1 s").arg(SecureStore::timeLimit.count() / 1000);
}

QString describe(QKeychain::Job *job)
{
    return QStringLiteral("%1 (%2)").arg(job->errorString()).arg(int(job->error()));
}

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
    if (!co_await finished(job)) {
        result.error = unanswered();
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
    if (!co_await finished(job))
        co_return unanswered();
    const QString error = job->error() == QKeychain::NoError ? QString() : describe(job);
    job->deleteLater();
    co_return error;
}

QCoro::Task<QString> SecureStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(serviceName());
    job->setKey(key);
    if (!co_await finished(job))
        co_return unanswered();
    const bool ok = job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
    const QString error = ok ? QString() : describe(job);
    job->deleteLater();
    co_return error;
}

// --- the owner-only file --------------------------------------------------------------------

QString FallbackFileStore::directory()
{
    const QString overridden = qEnvironmentVariable("TVX_CONFIG_DIR");
    return overridden.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) : overridden;
}

QString FallbackFileStore::pathFor(const QString &key)
{
    return QDir(directory()).filePath(fileNameFor(key));
}

std::optional<QString> FallbackFileStore::read(const QString &key)
{
    QFile file(pathFor(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Someone widened the permissions: narrow them again before going on.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                              | QFileDevice::WriteOther))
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
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".tmp"));
    ::unlink(temp.constData());
    // Created owner-only from the start, then renamed over the old file in one step.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray bytes = value.toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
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
