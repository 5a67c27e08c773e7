/*
 * Hands notices to one platform notification centre, created on demand. initialize() has to
 * succeed first, because its outcome decides whether showVpnNotification() does anything. The
 * platform can report failure as returned text or as an exception; both become one error string
 * that is logged and not passed on.
 */
#include "services/notification_service.h"

#include "core/log.h"
#include "platform/desktop_platform.h"

#include <exception>
#include <memory>

namespace {
std::unique_ptr<DesktopPlatform::NotificationCenter> g_plugin;
bool _initialized = false;

// One shared handle, made at first use.
DesktopPlatform::NotificationCenter *_notificationsPlugin()
{
    if (!g_plugin)
        g_plugin = DesktopPlatform::makeNotificationCenter();
    return g_plugin.get();
}
} // namespace

QCoro::Task<void> NotificationService::initialize()
{
    QString error;
    try {
        error = co_await _notificationsPlugin()->initialize();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Set anew on each call, so a later failed attempt turns notices off again.
    _initialized = error.isEmpty();
    if (!_initialized)
        tvxlog::error(lcServices, "NotificationService", QStringLiteral("initialize failed"), error);
}

QCoro::Task<void> NotificationService::showVpnNotification(QString title, QString body)
{
    if (!_initialized) {
        tvxlog::line(lcServices, "NotificationService", QStringLiteral("skipped, not initialized"));
        co_return;
    }
    QString error;
    try {
        error = co_await _notificationsPlugin()->show(title, body);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty())
        qDebug().noquote() << QStringLiteral("Failed to show notification: ") + error;
}

bool NotificationService::isInitialized()
{
    return _initialized;
}

void NotificationService::resetForTesting()
{
    // The flag is cleared with the handle; otherwise a notice could go to a new centre that was
    // never initialised.
    g_plugin.reset();
    _initialized = false;
}
