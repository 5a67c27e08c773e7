#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

enum class ConfigFailureKind {
    notAuthenticated,
    noSubscription,
    noEntitlement,
    deviceLimitReached,
    premiumNodeRequired,
    deviceConflict,
    serverUnavailable,
    poolExhausted,
    noBackend,
    transient,
    accountDisabled,
};

// "notAuthenticated", ...
[[nodiscard]] QString configFailureKindName(ConfigFailureKind kind);
// "ConfigFailureKind.notAuthenticated", ...
[[nodiscard]] QString configFailureKindText(ConfigFailureKind kind);

// Why a profile could not be issued. `message` is an English fallback for the log; screens show
// a localized text chosen by `kind`.
class ConfigFailure final : public std::exception {
public:
    ConfigFailure(ConfigFailureKind kind, QString message, std::optional<int> status = std::nullopt);

    [[nodiscard]] ConfigFailureKind kind() const { return _kind; }
    [[nodiscard]] QString message() const { return _message; }
    // HTTP status of the answer behind it; none when no answer was involved.
    [[nodiscard]] std::optional<int> status() const { return _status; }
    // "ConfigFailure(kind, message)"
    [[nodiscard]] QString toString() const;
    [[nodiscard]] const char *what() const noexcept override { return _what.constData(); }

private:
    ConfigFailureKind _kind;
    QString _message;
    std::optional<int> _status;
    QByteArray _what;
};
