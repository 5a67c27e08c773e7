#include "screens/screen_guard.h"

#include "core/log.h"
#include "l10n/my_app_state.h"

QString ScreenState::_runtimeText(const QString &key)
{
    return MyAppState::instance()->text(key);
}

QString ScreenState::text(TextKey key)
{
    return MyAppState::instance()->text(key);
}

namespace screen_guard_detail {

void logDropped(const QString &who, const QString &what)
{
    tvxlog::error(lcScreens, "ScreenGuard", who + QStringLiteral(" went away while it waited; its task failed"), what);
}

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an exception that is no std::exception");
    }
}

} // namespace screen_guard_detail
