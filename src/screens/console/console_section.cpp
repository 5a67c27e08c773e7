#include "screens/console/console_section.h"

#include <QMetaEnum>

namespace ConsoleSection {

QString name(Section section)
{
    // The first key of a value is the member, not its capitalised alias.
    const char *key = QMetaEnum::fromType<Section>().valueToKey(section);
    return key ? QString::fromLatin1(key) : QString();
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
