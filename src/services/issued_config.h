#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// An OpenVPN profile the backend issued for one server and this device.
struct IssuedConfig {
    QString serverId;   // may be empty
    QString serverName; // may be empty
    QString protocol = QStringLiteral("openvpn");
    QString config; // not blank; kept as sent
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QDateTime> expiresAt; // UTC
    bool certRequired = true;
};
