/*
 * Registers the devices section's feed and passes each call on to the state a test gives it,
 * ignoring a null one.
 */
#include "console_devices_feed.h"

#include "feed_registry.h"
#include "screens/console/sections/devices_section.h"

TVX_QML_FEED(devicesFeed, DevicesFeed)

void DevicesFeed::show(DevicesSectionState *state, const QVariantMap &record)
{
    if (!state)
        return;
    state->show(record);
    state->setLoading(false);
}

void DevicesFeed::removing(DevicesSectionState *state, const QString &id)
{
    if (state)
        state->setRemovingId(id);
}
