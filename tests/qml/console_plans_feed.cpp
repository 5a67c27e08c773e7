/*
 * Drives a plans section's state through loaded, loading, busy checkout and failed load; show and
 * unavailable both end what loading starts.
 */
#include "console_plans_feed.h"

#include "plan_rows.h"
#include "screens/console/sections/plans_section.h"

void ConsolePlansFeed::show(PlansSectionState *state, const QVariantList &plans, const QVariant &subscription)
{
    if (!state)
        return;
    state->show(plansOf(plans), summaryOf(subscription));
    state->setLoading(false);
}

void ConsolePlansFeed::loading(PlansSectionState *state)
{
    if (state)
        state->setLoading(true);
}

void ConsolePlansFeed::busy(PlansSectionState *state, const QString &planId)
{
    // An empty id becomes nullopt, so no plan is marked busy.
    if (state)
        state->checkout()->setBusyPlanId(planId.isEmpty() ? std::nullopt : std::optional(planId));
}

void ConsolePlansFeed::unavailable(PlansSectionState *state)
{
    if (!state)
        return;
    // The failed load carries no plans and no subscription summary.
    state->show(PlansResult{{}, PlansFailure{PlansFailure::Kind::unreachable, QStringLiteral("fed")}}, std::nullopt);
    state->setLoading(false);
}
