#pragma once

#include <QString>

// Masks what must never leave the machine in a log file or a diagnostics report: tokens (JWTs,
// bearer values, refresh tokens named as such), passwords, keys (PEM blocks, inline OpenVPN key
// blocks, key=value pairs with a secret-sounding name) and every value registered as a secret
// (the anonymous key, the session's tokens, the tunnel's credentials).
namespace secretmask {

// Values shorter than 6 characters are not registered: masking them would mangle ordinary text.
void registerSecret(const QString &value);
void clearRegisteredSecrets(); // tests

[[nodiscard]] QString masked(const QString &text);

} // namespace secretmask
