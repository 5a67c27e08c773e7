#include "platform/desktop_platform.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <malloc.h>
#include <sys/mman.h>

namespace DesktopPlatform {

namespace {

bool isFontFile(const QByteArray &path)
{
    static const QList<QByteArray> endings{".ttf", ".ttc", ".otf", ".otc", ".pfb"};
    const QByteArray lower = path.toLower();
    for (const QByteArray &ending : endings)
        if (lower.endsWith(ending))
            return true;
    return false;
}

} // namespace

int releaseFontPages()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    int released = 0;
    // "start-end perms offset dev inode path"
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !isFontFile(fields.at(5)))
            continue;
        // Only mappings that can never have been written: dropping a written private page
        // would lose what was written.
        if (!fields.at(1).startsWith("r--"))
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        bool okStart = false;
        bool okEnd = false;
        const quintptr start = range.value(0).toULongLong(&okStart, 16);
        const quintptr end = range.value(1).toULongLong(&okEnd, 16);
        if (!okStart || !okEnd || end <= start)
            continue;
        // Read-ahead is left as it is: turning it off would save resident pages only, at the cost
        // of a read for each later glyph on a cold cache.
        if (madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED) == 0)
            ++released;
    }
    return released;
}

int releaseFreeHeap()
{
    // Freed heap memory stays with the process (dirty, private) until the allocator gives it
    // back; a screen that closed can leave megabytes of it behind.
    return malloc_trim(0);
}

} // namespace DesktopPlatform
