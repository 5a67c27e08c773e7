#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>

// Connection stages shared by the engine, the VPN service and the connect screen. Registered
// with the meta-object system so names come from one place; QML reads the capitalised aliases
// (VPNStage.Connected), since it takes a lower-case member for a property.
namespace VpnStages {
Q_NAMESPACE

enum class VPNStage {
    prepare,
    authorizing,
    connecting,
    authenticating,
    connected,
    disconnecting,
    disconnected,
    denied,
    error,
    unknown,
    Prepare = prepare,
    Authorizing = authorizing,
    Connecting = connecting,
    Authenticating = authenticating,
    Connected = connected,
    Disconnecting = disconnecting,
    Disconnected = disconnected,
    Denied = denied,
    Error = error,
    Unknown = unknown,
};
Q_ENUM_NS(VPNStage)
} // namespace VpnStages

using VPNStage = VpnStages::VPNStage;

// Every stage once, in order (the aliases left out).
[[nodiscard]] const QList<VPNStage> &allVpnStages();
[[nodiscard]] QString vpnStageName(VPNStage stage);   // "connected"
[[nodiscard]] QString vpnStageText(VPNStage stage);   // "VPNStage.connected"
[[nodiscard]] bool isInProgressStage(VPNStage stage); // authorizing, connecting, authenticating, disconnecting
[[nodiscard]] bool isDropStage(VPNStage stage);       // disconnected, error
[[nodiscard]] bool isLiveStage(VPNStage stage);       // prepare .. connected

// What is handed to an engine. Immutable; the id names the connection and must be stable
// for one server, because the engine derives its file names from it.
class VpnProfile {
public:
    explicit VpnProfile(QString id)
        : _id(std::move(id))
    {}
    virtual ~VpnProfile() = default;

    [[nodiscard]] const QString &id() const { return _id; }
    [[nodiscard]] virtual QString typeName() const { return QStringLiteral("VpnProfile"); }

private:
    QString _id;
};

class OpenVpnProfile final : public VpnProfile {
public:
    OpenVpnProfile(QString id, QString config, std::optional<QString> username, std::optional<QString> password)
        : VpnProfile(std::move(id))
        , _config(std::move(config))
        , _username(std::move(username))
        , _password(std::move(password))
    {}

    [[nodiscard]] QString typeName() const override { return QStringLiteral("OpenVpnProfile"); }
    [[nodiscard]] const QString &config() const { return _config; }
    [[nodiscard]] const std::optional<QString> &username() const { return _username; }
    [[nodiscard]] const std::optional<QString> &password() const { return _password; }

private:
    QString _config;
    std::optional<QString> _username;
    std::optional<QString> _password;
};

// Thrown by an engine handed a profile type it cannot run.
class UnsupportedProfileException final : public std::exception {
public:
    UnsupportedProfileException(QString engine, std::shared_ptr<const VpnProfile> profile);

    [[nodiscard]] const QString &engine() const { return _engine; }
    [[nodiscard]] const std::shared_ptr<const VpnProfile> &profile() const { return _profile; }
    [[nodiscard]] QString text() const;
    [[nodiscard]] const char *what() const noexcept override { return _what.c_str(); }

private:
    QString _engine;
    std::shared_ptr<const VpnProfile> _profile;
    std::string _what;
};
