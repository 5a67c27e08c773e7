/*
 * Stores two user choices in the preferences, holds in memory whether blocking is active, and
 * packs the choices into the options of a start command. Every getter reads the preferences
 * afresh, and the setters emit changed() only when a value really differs.
 */
#include "vpn/tunnel_blocking.h"

#include <QSettings>

#include <memory>

namespace {

// The app's preferences; tests keep theirs in their own config directory (TVX_CONFIG_DIR).
std::unique_ptr<QSettings> preferences()
{
    // Each call makes a new QSettings object; it is destroyed at the end of the caller's
    // statement, which writes out pending changes.
    const QString dir = qEnvironmentVariable("TVX_CONFIG_DIR");
    if (!dir.isEmpty())
        return std::make_unique<QSettings>(dir + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
    return std::make_unique<QSettings>();
}

} // namespace

TunnelBlocking *TunnelBlocking::instance()
{
    static TunnelBlocking *blocking = new TunnelBlocking; // lives as long as the program
    return blocking;
}

bool TunnelBlocking::blockOutsideTunnel() const
{
    return preferences()->value(QLatin1String(blockKey), true).toBool();
}

void TunnelBlocking::setBlockOutsideTunnel(bool on)
{
    // Compared with the effective value, default included: turning this on while nothing is stored
    // writes nothing and emits nothing.
    if (on == blockOutsideTunnel())
        return;
    preferences()->setValue(QLatin1String(blockKey), on);
    Q_EMIT changed();
}

bool TunnelBlocking::allowLocalNetwork() const
{
    return preferences()->value(QLatin1String(allowLanKey), false).toBool();
}

void TunnelBlocking::setAllowLocalNetwork(bool on)
{
    if (on == allowLocalNetwork())
        return;
    preferences()->setValue(QLatin1String(allowLanKey), on);
    Q_EMIT changed();
}

void TunnelBlocking::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    Q_EMIT changed();
}

TunnelGuardOptions TunnelBlocking::options(const QList<TunnelEndpoint> &servers) const
{
    // A snapshot: later changes to the preferences do not reach options already returned.
    TunnelGuardOptions options;
    options.block = blockOutsideTunnel();
    options.allowLan = allowLocalNetwork();
    options.servers = servers;
    return options;
}
