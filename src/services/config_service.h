#pragma once

#include "services/config_failure.h"
#include "services/issued_config.h"
#include "services/device_identity.h"
#include "services/registration_outcome.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QCoroTask>

#include <optional>

class BackendClient;

// Registers this device and asks the backend for a profile ("register_device", then the
// function "vpn-config"). Every refusal is thrown as a ConfigFailure.
class ConfigService final {
public:
    ConfigService() = delete;

    // Throws ConfigFailure; a failure of the host's device-identity channel passes through.
    static QCoro::Task<IssuedConfig> issue(QString serverId);
    // Tells the backend this device is connecting. Never fails.
    static QCoro::Task<void> markConnected();

    // The failure an error answer of "vpn-config" stands for. Never fails.
    [[nodiscard]] static ConfigFailure failureFor(int status, const std::optional<QVariantMap> &body);

    // Internal steps, public for tests.
    [[nodiscard]] static BackendClient *_resolveClient();
    static QCoro::Task<RegistrationOutcome> _registerDevice(BackendClient *client, DeviceIdentity identity);
    // Throws ConfigFailure (transient) when the answer holds no configuration.
    [[nodiscard]] static IssuedConfig _parse(const QVariantMap &body);
    // Trimmed text form, none for absent/null/blank.
    [[nodiscard]] static std::optional<QString> _str(const QVariant &value);
    // A map with text keys (QVariantMap/QVariantHash/QJsonObject), none for anything else.
    [[nodiscard]] static std::optional<QVariantMap> _asMap(const QVariant &value);
};
