#pragma once

#include "utilities/vpn_types.h"

#include <QString>
#include <QStringList>

// The texts openvpn reads for one connection. None of these touch the file system.

// "tarvolix-" + the profile id, every character outside [A-Za-z0-9._-] turned into "_", at most 80.
[[nodiscard]] QString configNameFor(const OpenVpnProfile &profile);

// The two-line credential file of "auth-user-pass".
[[nodiscard]] QString buildAuthFile(const QString &username, const QString &password);

// The configuration as openvpn (run as root) gets it, and the name of every directive that
// was taken out of it, in order.
struct BuiltConfig {
    QString text;
    QStringList dropped;
    // Non-empty when the profile is refused as unsafe: why, for the log. `text` is empty then
    // and openvpn must not be run.
    QString refused;
};

// The issued configuration without bare "auth-user-pass" lines and without any directive that
// runs a program, loads code, or reads, writes or listens for root (also inside <connection>
// blocks); then "script-security 1" and one "auth-user-pass" naming the credential file.
[[nodiscard]] BuiltConfig buildConfig(const QString &authPath, const QString &config);
[[nodiscard]] QString buildConfigFile(const QString &authPath, const QString &config);

// The words of one configuration line as openvpn splits them: blanks separate, double and
// single quotes group, a backslash (outside single quotes) takes the next character as it is,
// and a word starting with "#" or ";" begins a comment. Pure; exposed for tests.
[[nodiscard]] QStringList openVpnWords(const QString &line);

// The name of the directive that makes a line unsafe to hand to root, or empty when it is safe.
// `words` are the line's words (openVpnWords). Exposed for tests.
[[nodiscard]] QString unsafeDirective(const QStringList &words);
