/*
 * Builds a ConsoleDevices from a QML record, reading each row with the service's own deviceOf, and
 * hands it to the section's state.
 */
#include "console_devices_feed.h"

#include "console_read_failure_name.h"
#include "screens/console/sections/devices_section.h"

void DevicesFeed::show(DevicesSectionState *state, const QVariantMap &record)
{
    if (!state)
        return;
    ConsoleDevices result;
    // A record without "devices" gives an empty list, not a failure.
    for (const QVariant &row : record.value(QStringLiteral("devices")).toList())
        result.devices.append(ConsoleService::deviceOf(row.toMap()));
    result.failure = readFailureNamed(record.value(QStringLiteral("failure")));
    state->show(result);
    state->setLoading(false);
}

void DevicesFeed::removing(DevicesSectionState *state, const QString &id)
{
    if (state)
        state->setRemovingId(id);
}
