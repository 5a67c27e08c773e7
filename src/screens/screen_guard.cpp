#include "screens/screen_guard.h"

#include "l10n/my_app_state.h"

QString ScreenState::_runtimeText(const QString &key)
{
    return MyAppState::instance()->text(key);
}

QString ScreenState::text(TextKey key)
{
    return MyAppState::instance()->text(key);
}
