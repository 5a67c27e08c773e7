#pragma once

#include "services/config_failure.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The result of registering this device with the backend ("register_device").
class RegistrationOutcome final {
public:
    [[nodiscard]] static RegistrationOutcome succeeded(QString deviceId);
    [[nodiscard]] static RegistrationOutcome failed(ConfigFailure failure);

    // The backend's id of the registered device; only on success.
    [[nodiscard]] std::optional<QString> deviceId() const { return _deviceId; }
    // Only on failure.
    [[nodiscard]] std::optional<ConfigFailure> failure() const { return _failure; }
    // "ok" or "failed".
    [[nodiscard]] QString status() const { return _deviceId ? QStringLiteral("ok") : QStringLiteral("failed"); }
    [[nodiscard]] bool ok() const { return _deviceId.has_value(); }

private:
    RegistrationOutcome() = default;
    std::optional<QString> _deviceId;
    std::optional<ConfigFailure> _failure;
};

// The first row of a registration answer (a list's first element, or the object itself).
[[nodiscard]] std::optional<QVariantMap> firstRow(const QVariant &response);
// Never fails: every unexpected answer is a failed outcome.
[[nodiscard]] RegistrationOutcome parseRegistrationResponse(const QVariant &response);
