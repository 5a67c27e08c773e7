#pragma once

#include "vpn/vpn_types.h"

#include <QString>
#include <QStringList>

// The texts openvpn reads for one connection. None of these touch the file system.

// "tarvolix-" + the profile id, every character outside [A-Za-z0-9._-] turned into "_", at most 80.
[[nodiscard]] QString configNameFor(const OpenVpnProfile &profile);

// The two-line credential file of "auth-user-pass".
[[nodiscard]] QString buildAuthFile(const QString &username, const QString &password);

// The configuration as openvpn (run as root) gets it.
struct BuiltConfig {
    QString text;
    // Directives taken out of the profile, for the log. Empty: a profile is either taken
    // whole (its bare "auth-user-pass" replaced by ours) or refused.
    QStringList dropped;
    // Non-empty when the profile is refused as unsafe: why, for the log. `text` is empty then
    // and openvpn must not be run.
    QString refused;
};

// The issued profile read as openvpn reads it and refused unless every directive is on the
// allow-list (openvpn_profile.h); then written again from what was read, one directive a
// line, without bare "auth-user-pass" lines, followed by "script-security 1" and one
// "auth-user-pass" naming the credential file. Pure; depends on QtCore only.
[[nodiscard]] BuiltConfig buildConfig(const QString &authPath, const QString &config);
// The text of buildConfig; empty for a refused profile.
[[nodiscard]] QString buildConfigFile(const QString &authPath, const QString &config);
