/*
 * Holds the interface language for the whole process and passes text lookups on to a short-lived
 * AppLocalizations made for that language. A locale change replaces the table behind `strings` as
 * a whole and then announces itself, so bound texts and direct lookups follow the same code.
 */
#include "l10n/my_app_state.h"

#include "l10n/app_localizations.h"

MyAppState::MyAppState()
    : _locale(QStringLiteral("zh"))
    , _strings(new AppStrings(this))
{
    // Uses the field, not AppLocalizations::of(), which would call instance() while this object is
    // still being constructed.
    _strings->setTable(AppLocalizations(_locale).table());
}

MyAppState *MyAppState::instance()
{
    static MyAppState *state = new MyAppState();
    return state;
}

MyAppState *MyAppState::create(QQmlEngine *, QJSEngine *)
{
    // The C++ side keeps using this object, so the QML engine must not delete it.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void MyAppState::setLocale(const QString &locale)
{
    const QString code = AppLocalizations(locale).languageCode();
    // Compared after normalizing: "zh-CN" while "zh" is active changes nothing and emits nothing.
    if (!AppLocalizations::supportedLanguages().contains(code) || code == _locale)
        return;
    _locale = code;
    _strings->setTable(AppLocalizations(_locale).table());
    Q_EMIT localeChanged();
}

QString MyAppState::text(const QString &key) const
{
    return AppLocalizations(_locale).text(key);
}

QString MyAppState::text(TextKey key) const
{
    return AppLocalizations(_locale).text(key);
}

QString MyAppState::fill(const QString &key, const QVariantMap &values) const
{
    QList<std::pair<QString, QString>> pairs;
    // The map iterates in key order, so placeholders are replaced alphabetically, not in the order
    // the caller wrote them.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        pairs.append({it.key(), it.value().toString()});
    return AppLocalizations::fill(text(key), pairs);
}

QString MyAppState::fillFirst(const QString &key, const QString &name, const QString &value) const
{
    return AppLocalizations::fillFirst(text(key), name, value);
}

QString MyAppState::expirySoonBody(int hours) const
{
    return AppLocalizations(_locale).expirySoonBody(hours);
}

QString MyAppState::consoleDaysCount(int n) const
{
    return AppLocalizations(_locale).consoleDaysCount(n);
}
