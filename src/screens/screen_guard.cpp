/*
 * Fetches screen texts from the shared MyAppState on every call.
 */
#include "screens/screen_guard.h"

#include "l10n/my_app_state.h"

QString ScreenState::text(const QString &key)
{
    return MyAppState::instance()->text(key);
}
