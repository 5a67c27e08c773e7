#pragma once

#include <QString>

// Settings compiled in at build time (CMake cache variables TVX_*).
namespace BuildSettings {
QString downloadSiteUrl();
QString directControlPlaneUrl();
// Never log or show this.
QString anonKey();
QString proxySubscriptionBaseUrl();
QString versionManifestUrl();
QString appVersion();
// Off in a distribution's package, which its package manager updates.
bool selfUpdateEnabled();
void setSelfUpdateEnabledForTesting(bool enabled);
} // namespace BuildSettings
