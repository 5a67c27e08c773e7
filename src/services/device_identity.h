#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

// This machine as the backend knows it. `source` says where `deviceId` came from: "native",
// "hardware-uuid", "secure-storage", "secure-storage (new)" or
// "random-per-session (storage unavailable)".
struct DeviceIdentity {
    QString deviceId;
    QString displayName; // "Mac" on macOS, "Linux" on Linux
    QString deviceType;  // "macos" / "linux"
    QString source;

    // "DeviceIdentity(type, source=…, id=first 8 characters…)": never the whole id.
    [[nodiscard]] QString toString() const;
    friend bool operator==(const DeviceIdentity &, const DeviceIdentity &) = default;
};

// The channel "com.tarvolix.vpn/device_identity" that a host application around this program may
// serve. A desktop build has no host of its own: without a registered handler every call fails
// with DeviceChannelMissingHandler, which identity resolution treats as "no native id".
class DeviceIdentityChannel final {
public:
    DeviceIdentityChannel() = delete;
    static constexpr const char *name = "com.tarvolix.vpn/device_identity";

    // Answers one method call ("getDeviceId": a text or a null QVariant). A host refuses by
    // throwing DeviceChannelHostError; anything else it throws passes through to the caller.
    using Handler = std::function<QCoro::Task<QVariant>(QString method)>;
    static void setHandler(Handler handler); // an empty handler removes it
    static QCoro::Task<QVariant> invokeMethod(QString method);
};

class DeviceChannelMissingHandler final : public std::exception {
public:
    [[nodiscard]] const char *what() const noexcept override { return "no handler for the device identity channel"; }
};

class DeviceChannelHostError final : public std::exception {
public:
    explicit DeviceChannelHostError(QString code, QString message = {});
    [[nodiscard]] QString code() const { return _code; }
    [[nodiscard]] QString message() const { return _message; }
    [[nodiscard]] const char *what() const noexcept override { return _what.constData(); }

private:
    QString _code, _message;
    QByteArray _what;
};

// One stable identifier per machine: the host's, else the hashed hardware id, else a random one
// kept in the secure store ("tarvolix.device_id.v1"), else a random one for this run only.
// Computed once per run; callers that arrive while it is being computed share that computation.
class DeviceIdentityProvider final {
public:
    DeviceIdentityProvider() = delete;

    static constexpr const char *secureStoreKey = "tarvolix.device_id.v1";

    // Fails only when the host channel fails in an unexpected way.
    static QCoro::Task<DeviceIdentity> resolve();

    // The uncached computation behind resolve().
    static QCoro::Task<DeviceIdentity> _resolve();
    static QCoro::Task<QString> _displayName();
    // First 32 lower-case hex digits of SHA-256 over the UTF-8 bytes of `raw`.
    [[nodiscard]] static QString hashDeviceId(const QString &raw);
    // A random RFC 4122 version 4 UUID, 36 lower-case characters.
    [[nodiscard]] static QString generateUuidV4();

    // Tests: forget this run's identity.
    static void resetForTesting();
};
