/*
 * Names the tunnel stages, sorts them into the groups that the retry logic tests, and builds the
 * text of the unsupported-profile exception. The groups overlap and leave gaps: prepare and
 * connected are live but not in progress, disconnecting is in progress but not live, and denied
 * and unknown belong to none.
 */
#include "vpn/vpn_types.h"

QString vpnStageName(VPNStage stage)
{
    switch (stage) {
    case VPNStage::prepare:
        return QStringLiteral("prepare");
    case VPNStage::authorizing:
        return QStringLiteral("authorizing");
    case VPNStage::connecting:
        return QStringLiteral("connecting");
    case VPNStage::authenticating:
        return QStringLiteral("authenticating");
    case VPNStage::connected:
        return QStringLiteral("connected");
    case VPNStage::disconnecting:
        return QStringLiteral("disconnecting");
    case VPNStage::disconnected:
        return QStringLiteral("disconnected");
    case VPNStage::denied:
        return QStringLiteral("denied");
    case VPNStage::error:
        return QStringLiteral("error");
    case VPNStage::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

QString vpnStageText(VPNStage stage)
{
    return QStringLiteral("VPNStage.") + vpnStageName(stage);
}

bool isInProgressStage(VPNStage stage)
{
    return stage == VPNStage::authorizing || stage == VPNStage::connecting || stage == VPNStage::authenticating
        || stage == VPNStage::disconnecting;
}

// denied is not a drop, so the reconnect policy never plans an attempt for it.
bool isDropStage(VPNStage stage)
{
    return stage == VPNStage::disconnected || stage == VPNStage::error;
}

bool isLiveStage(VPNStage stage)
{
    return stage == VPNStage::prepare || stage == VPNStage::authorizing || stage == VPNStage::connecting
        || stage == VPNStage::authenticating || stage == VPNStage::connected;
}

// _what is filled by calling text(), which reads _engine and _profile, so the class must declare
// both ahead of _what.
UnsupportedProfileException::UnsupportedProfileException(QString engine, std::shared_ptr<const VpnProfile> profile)
    : _engine(std::move(engine))
    , _profile(std::move(profile))
    , _what(text().toStdString())
{}

QString UnsupportedProfileException::text() const
{
    // A null profile is accepted and named VpnProfile in the message.
    const QString type = _profile ? _profile->typeName() : QStringLiteral("VpnProfile");
    return _engine + QStringLiteral(" cannot connect a ") + type
        + QStringLiteral(". Check which engine this build selected.");
}
