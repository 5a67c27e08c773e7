/*
 * Replays the steps of a plans load and of a purchase on the state a test passes in.
 */
#include "console_plans_feed.h"

#include "feed_registry.h"
#include "screens/console/sections/plans_section.h"

TVX_QML_FEED(consolePlansFeed, ConsolePlansFeed)

void ConsolePlansFeed::show(PlansSectionState *state, const QVariantList &plans, const QVariant &subscription)
{
    if (!state)
        return;
    state->show(plans, subscription.isNull() ? std::nullopt : std::optional(subscription.toMap()));
    state->setLoading(false);
}

void ConsolePlansFeed::loading(PlansSectionState *state)
{
    if (state)
        state->setLoading(true);
}

void ConsolePlansFeed::busy(PlansSectionState *state, const QString &planId)
{
    // The mark is set on the state's checkout; an empty id becomes nullopt, which takes an earlier
    // mark back.
    if (state)
        state->checkout()->setBusyPlanId(planId.isEmpty() ? std::nullopt : std::optional(planId));
}
