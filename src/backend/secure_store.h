#pragma once

#include <QString>
#include <QCoroTask>

#include <chrono>
#include <optional>

// The system's secure store (Keychain on macOS, the Secret Service on Linux) through QtKeychain.
// A store that cannot be had (no Secret Service, no default keyring) counts as unavailable at
// once; one that asks the user is given the time a person needs.
class SecureStore final {
public:
    SecureStore() = delete;

    enum class Status { ok, notFound, unavailable };
    struct ReadResult {
        Status status = Status::unavailable;
        QString value; // only with ok
        QString error; // only with unavailable
    };

    static constexpr std::chrono::milliseconds answerLimit{std::chrono::minutes(5)};
    // How long the Secret Service may take to say whether it has a keyring.
    static constexpr std::chrono::milliseconds probeLimit{3000};

    static QCoro::Task<ReadResult> read(QString key);
    // Empty text on success, else the store's error.
    static QCoro::Task<QString> write(QString key, QString value);
    // Success also when there was nothing to remove.
    static QCoro::Task<QString> remove(QString key);

    // The service name entries are filed under ("TarvolixVPN").
    [[nodiscard]] static QString serviceName();
    // Tests file their entries under a name of their own, away from the user's.
    static void setServiceNameForTesting(const QString &name);
};

// Where the session goes when no secure store answers: one file per key, readable only by its
// owner, in the application's config directory (TVX_CONFIG_DIR overrides it, for tests).
class FallbackFileStore final {
public:
    FallbackFileStore() = delete;

    [[nodiscard]] static QString directory();
    [[nodiscard]] static QString pathFor(const QString &key);
    [[nodiscard]] static std::optional<QString> read(const QString &key);
    // Empty text on success, else why it failed.
    [[nodiscard]] static QString write(const QString &key, const QString &value);
    static void remove(const QString &key);
};
