#include "platform/desktop_platform.h"

#include <QDesktopServices>

#if __has_include(<malloc/malloc.h>)
#include <malloc/malloc.h>
#endif
#include <QProcess>
#include <QStandardPaths>
#include <QCoroProcess>

using namespace std::chrono_literals;

namespace DesktopPlatform {

QString releasePlatform()
{
    return QStringLiteral("macos");
}

namespace {

UrlOpener &opener()
{
    static UrlOpener o;
    return o;
}

} // namespace

std::unique_ptr<NotificationCenter> makeNotificationCenter()
{
    // The user-notification framework: one notice that replaces the last, the badge, and
    // notices while the app is in front (user_notification_center.mm).
    return makeUserNotificationCenter();
}

bool openUrl(const QUrl &url)
{
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

void setUrlOpenerForTesting(UrlOpener o)
{
    opener() = std::move(o);
}

InstallerCommand installerFor(const QString &savedFile)
{
    return macosOpenInstaller(savedFile);
}

} // namespace DesktopPlatform

namespace DesktopPlatform {

// The system's text stack maps and shares its fonts itself.
int releaseFontPages()
{
    return 0;
}

int releaseFreeHeap()
{
#if __has_include(<malloc/malloc.h>)
    return malloc_zone_pressure_relief(nullptr, 0) > 0 ? 1 : 0;
#else
    return 0;
#endif
}

} // namespace DesktopPlatform
