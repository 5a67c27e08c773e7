#include "backend/session_store.h"

#include "core/log.h"
#include "backend/secure_store.h"

namespace {

bool &fellBack()
{
    static bool value = false;
    return value;
}

// Said once per run: after that the store's refusals are expected and not news.
void noteFallback(const QString &error)
{
    if (fellBack())
        return;
    fellBack() = true;
    tvxlog::error(lcBackend, "BackendClient",
                  QStringLiteral("no secure store answered; keeping the session in files only this user can read, in ")
                      + FallbackFileStore::directory(),
                  error);
}

} // namespace

namespace SessionStore {

QCoro::Task<std::optional<QString>> read(QString key)
{
    const SecureStore::ReadResult stored = co_await SecureStore::read(key);
    if (stored.status == SecureStore::Status::ok)
        co_return stored.value;
    // Nothing in the secure store: the entry may have been written while it was unavailable.
    co_return FallbackFileStore::read(key);
}

QCoro::Task<void> write(QString key, QString value)
{
    const QString error = co_await SecureStore::write(key, value);
    if (error.isEmpty()) {
        FallbackFileStore::remove(key);
        co_return;
    }
    noteFallback(error);
    const QString fileError = FallbackFileStore::write(key, value);
    if (!fileError.isEmpty())
        tvxlog::error(lcBackend, "BackendClient", QStringLiteral("could not keep the session"), fileError);
}

QCoro::Task<void> remove(QString key)
{
    const QString error = co_await SecureStore::remove(key);
    if (!error.isEmpty())
        noteFallback(error);
    FallbackFileStore::remove(key);
}

} // namespace SessionStore
