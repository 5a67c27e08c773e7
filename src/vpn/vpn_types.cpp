/*
 * Derives the stage list and names from the enum's meta-object, sorts stages into overlapping
 * groups, and words the error for a profile an engine cannot run.
 */
#include "vpn/vpn_types.h"

#include <QMetaEnum>

const QList<VPNStage> &allVpnStages()
{
    static const QList<VPNStage> stages = [] {
        const QMetaEnum meta = QMetaEnum::fromType<VPNStage>();
        QList<VPNStage> list;
        for (int i = 0; i < meta.keyCount(); ++i) {
            const auto stage = static_cast<VPNStage>(meta.value(i));
            // Aliases share their member's value, so Prepare is skipped after prepare: 20 keys
            // give 10 stages.
            if (!list.contains(stage))
                list.append(stage);
        }
        return list;
    }();
    return stages;
}

QString vpnStageName(VPNStage stage)
{
    // The first key of a value is the member itself, not its alias.
    const char *key = QMetaEnum::fromType<VPNStage>().valueToKey(static_cast<int>(stage));
    // A value outside the enum has no key and reads the same as VPNStage::unknown.
    return key ? QString::fromLatin1(key) : QStringLiteral("unknown");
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

bool isDropStage(VPNStage stage)
{
    return stage == VPNStage::disconnected || stage == VPNStage::error;
}

// Disconnecting is in progress yet not live; denied and unknown fall in none of the three groups.
bool isLiveStage(VPNStage stage)
{
    return stage == VPNStage::prepare || stage == VPNStage::authorizing || stage == VPNStage::connecting
        || stage == VPNStage::authenticating || stage == VPNStage::connected;
}

// text() reads _engine and _profile, so both must stay declared before _what.
UnsupportedProfileException::UnsupportedProfileException(QString engine, std::shared_ptr<const VpnProfile> profile)
    : _engine(std::move(engine))
    , _profile(std::move(profile))
    , _what(text().toStdString())
{}

QString UnsupportedProfileException::text() const
{
    // A null profile is reported under the base type's name.
    const QString type = _profile ? _profile->typeName() : QStringLiteral("VpnProfile");
    return _engine + QStringLiteral(" cannot connect a ") + type
        + QStringLiteral(". Check which engine this build selected.");
}
