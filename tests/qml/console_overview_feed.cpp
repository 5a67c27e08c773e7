/*
 * Turns a test's loosely typed QML values into the optionals that the overview state takes.
 */
#include "console_overview_feed.h"

#include "feed_registry.h"
#include "screens/console/sections/overview_section.h"

TVX_QML_FEED(overviewFeed, ConsoleOverviewFeed)

void ConsoleOverviewFeed::show(OverviewSectionState *state, const QVariant &subscription, const QVariant &reason,
                               int deviceCount)
{
    if (!state)
        return;
    // QML's undefined arrives as an invalid QVariant and its null as a null one; both mean none.
    const auto absent = [](const QVariant &value) { return !value.isValid() || value.isNull(); };
    state->show(absent(subscription) ? std::nullopt : std::optional(subscription.toMap()),
                absent(reason) ? std::nullopt : std::optional(reason.toString()), deviceCount);
}
