// Compiled once per case by the compile.text_keys.* tests: the "ok" case must build, every
// other one must be refused by the key check.
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "screens/screen_guard.h"

#include <QLatin1String>

#if defined(TVX_CASE_ok)
// The first and the last row are found (the search covers the whole table).
static_assert(TextKey(u"appTitle").name() == u"appTitle");
static_assert(TextKey("consoleDaysCountOne").name() == u"consoleDaysCountOne");

class Screen : public ScreenState {
public:
    QString title() const { return text(u"loginTitle"); }
    QString dynamic(const QString &key) const { return text(key); }
};

QString uses(const QString &countryKey, const char *dataKey)
{
    const AppLocalizations strings = AppLocalizations::of();
    return strings.text(u"loginTitle") + strings.text("signIn") + strings.text(countryKey)
        + strings.text(QLatin1String(dataKey)) + MyAppState::instance()->text(u"signUp")
        + MyAppState::instance()->text(countryKey);
}
#elif defined(TVX_CASE_misspelt)
QString uses()
{
    return AppLocalizations::of().text(u"loginMissingFieldz");
}
#elif defined(TVX_CASE_prefix)
QString uses()
{
    return AppLocalizations::of().text(u"loginMissingField");
}
#elif defined(TVX_CASE_narrow)
QString uses()
{
    return AppLocalizations::of().text("loginMissingFieldz");
}
#elif defined(TVX_CASE_app_state)
QString uses()
{
    return MyAppState::instance()->text(u"statusConected");
}
#elif defined(TVX_CASE_screen)
class Screen : public ScreenState {
public:
    QString title() const { return text(u"logintitle"); }
};
#else
#error "no case chosen"
#endif
