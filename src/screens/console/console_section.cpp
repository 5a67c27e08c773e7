/*
 * Turns a section value into its lower-case name and, from that, its string-table key: `devices`
 * gives "devices", then "consoleDevices".
 */
#include "screens/console/console_section.h"

namespace ConsoleSection {

QString name(Section section)
{
    switch (section) {
    case overview:
        return QStringLiteral("overview");
    case devices:
        return QStringLiteral("devices");
    case plans:
        return QStringLiteral("plans");
    case orders:
        return QStringLiteral("orders");
    case account:
        return QStringLiteral("account");
    }
    return {};
}

QString titleKey(Section section)
{
    QString key = name(section);
    // A value outside the enum has no name; returning here keeps `key[0]` from indexing an empty
    // string.
    if (key.isEmpty())
        return key;
    key[0] = key[0].toUpper();
    return QStringLiteral("console") + key;
}

} // namespace ConsoleSection
