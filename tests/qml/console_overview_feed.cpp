/*
 * Turns a loose QML record into the typed read the overview state takes, with plan name and limit
 * going through SubscriptionSummary.
 */
#include "console_overview_feed.h"

#include "services/subscription_service.h"

#include "console_read_failure_name.h"
#include "screens/console/sections/overview_section.h"

void ConsoleOverviewFeed::show(OverviewSectionState *state, const QVariantMap &membership, const QVariant &failure,
                               int deviceCount)
{
    if (!state)
        return;
    using Kind = ConsoleMembership::Kind;
    static const QHash<QString, Kind> kinds{
        {"paid", Kind::paid},     {"freeTime", Kind::freeTime},     {"freeTimeEnded", Kind::freeTimeEnded},
        {"lapsed", Kind::lapsed}, {"unverified", Kind::unverified}, {"none", Kind::none}};
    ConsoleMembershipRead read;
    // A missing or misspelt kind falls back to none without an error.
    read.membership.kind = kinds.value(membership.value("kind").toString(), Kind::none);
    read.membership.planName = SubscriptionSummary::of(membership).planName.value_or(QString());
    read.membership.maxDevices = SubscriptionSummary::of(membership).maxDevices;
    const QVariant expires = membership.value("expires_at");
    // A null expiry is skipped like a missing one, since toString would turn it into an empty
    // string.
    if (expires.isValid() && !expires.isNull())
        read.membership.expiresAt = expires.toString();
    read.failure = readFailureNamed(failure);
    // A count of -1 becomes nullopt, while 0 stays a real count of no devices.
    state->show(read, deviceCount < 0 ? std::nullopt : std::optional(deviceCount));
}
