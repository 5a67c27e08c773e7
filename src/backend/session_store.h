#pragma once

#include <QString>
#include <QCoroTask>

#include <optional>

// Where the backend client keeps its session (and the PKCE verifier): the system's secure store,
// or, when none answers, a file only the user can read (FallbackFileStore), noted once per run.
namespace SessionStore {

QCoro::Task<std::optional<QString>> read(QString key);
QCoro::Task<void> write(QString key, QString value);
// Removes the entry from both places.
QCoro::Task<void> remove(QString key);

} // namespace SessionStore
