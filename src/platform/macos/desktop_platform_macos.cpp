#include "platform/desktop_platform.h"

#include <QDesktopServices>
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

} // namespace DesktopPlatform
