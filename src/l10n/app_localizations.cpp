/*
 * Turns the string tables compiled into the program into interface texts for one language. Keys
 * checked at compile time read their row directly, while keys made at run time go through hashes
 * built on first use and shared by every instance. An instance holds nothing but its language
 * code, so it is cheap to make for a single lookup. The console and expiry helpers pick a text and
 * pass it through `fill` to put the values in.
 */
#include "l10n/app_localizations.h"

#include "l10n/my_app_state.h"

#include <QHash>

namespace {

struct Tables {
    QStringList keys;
    QHash<QString, QString> en;
    QHash<QString, QString> zh;
};

const Tables &tables()
{
    // Built once, on the first call. The strings are views of the constant rows, so no text is
    // copied and they stay valid until the program ends.
    static const Tables t = [] {
        Tables out;
        for (const l10n_detail::Row &r : l10n_detail::kRows) {
            const QString key = TextKey::view(r.key);
            out.keys.append(key);
            out.en.insert(key, TextKey::view(r.en));
            out.zh.insert(key, TextKey::view(r.zh));
        }
        return out;
    }();
    return t;
}

} // namespace

// Cuts at the first '_' and then at the first '-', so "zh_CN", "zh-Hans" and "ZH" all become "zh".
// An unsupported code is kept as it is, and its lookups give English.
AppLocalizations::AppLocalizations(const QString &languageCode)
    : _language(languageCode.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower())
{}

AppLocalizations AppLocalizations::of()
{
    return AppLocalizations(MyAppState::instance()->locale());
}

bool AppLocalizations::isSupported(const QLocale &locale)
{
    const QString code = QLocale::languageToCode(locale.language());
    return supportedLanguages().contains(code);
}

QStringList AppLocalizations::keys()
{
    return tables().keys;
}

QString AppLocalizations::_runtimeText(const QString &key) const
{
    const Tables &t = tables();
    if (_language == QLatin1String("zh")) {
        // Both hashes are filled from the same rows, so an empty Chinese text counts as found and
        // is returned empty, not replaced by the English one.
        if (auto it = t.zh.constFind(key); it != t.zh.constEnd())
            return *it;
    }
    if (auto it = t.en.constFind(key); it != t.en.constEnd())
        return *it;
    return key;
}

QString AppLocalizations::text(TextKey key) const
{
    return _language == QLatin1String("zh") ? key.chinese() : key.english();
}

QVariantMap AppLocalizations::table() const
{
    QVariantMap out;
    for (const QString &key : tables().keys)
        out.insert(key, text(key));
    return out;
}

QString AppLocalizations::fill(QString text, const QList<std::pair<QString, QString>> &values)
{
    // Pairs run one after another over the same text, so a value holding "{total}" is itself
    // replaced if a later pair is named "total".
    for (const auto &[name, value] : values)
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QString AppLocalizations::fillFirst(QString text, const QString &name, const QString &value)
{
    const QString placeholder = QLatin1Char('{') + name + QLatin1Char('}');
    const qsizetype at = text.indexOf(placeholder);
    // A missing placeholder leaves the text unchanged. The value is not scanned again, so braces
    // inside it survive.
    if (at >= 0)
        text.replace(at, placeholder.size(), value);
    return text;
}

QString AppLocalizations::consoleLastSeen(const QString &when) const
{
    return fill(text(u"consoleLastSeen"), {{QStringLiteral("when"), when}});
}

QString AppLocalizations::consoleRemoveDeviceBody(const QString &name) const
{
    return fill(text(u"consoleRemoveDeviceBody"), {{QStringLiteral("name"), name}});
}

QString AppLocalizations::consoleDeviceCountLabel(int n) const
{
    return fill(text(u"consoleDeviceCountLabel"), {{QStringLiteral("n"), QString::number(n)}});
}

QString AppLocalizations::consoleOrderCountLabel(int n) const
{
    return fill(text(u"consoleOrderCountLabel"), {{QStringLiteral("n"), QString::number(n)}});
}

QString AppLocalizations::consolePageOf(int page, int total) const
{
    return fill(text(u"consolePageOf"),
                {{QStringLiteral("page"), QString::number(page)}, {QStringLiteral("total"), QString::number(total)}});
}

QString AppLocalizations::consoleDuration(const QString &n) const
{
    return fill(text(u"consoleDuration"), {{QStringLiteral("n"), n}});
}

QString AppLocalizations::consoleDeviceLimit(const QString &n) const
{
    // One device is singular in English; the Chinese text has no plural.
    const TextKey key = n == QLatin1String("1") ? TextKey(u"consoleDeviceLimitOne") : TextKey(u"consoleDeviceLimit");
    return fill(text(key), {{QStringLiteral("n"), n}});
}

QString AppLocalizations::expirySoonBody(int hours) const
{
    // Zero and negative hours also take the minutes text, which is returned without filling in a
    // number.
    if (hours < 1)
        return text(u"expirySoonBodyMinutes");
    return fill(text(u"expirySoonBodyHours"), {{QStringLiteral("n"), QString::number(hours)}});
}

QString AppLocalizations::consoleDaysCount(int n) const
{
    // Only exactly 1 is singular; 0 takes the plural text.
    return fill(n == 1 ? text(u"consoleDaysCountOne") : text(u"consoleDaysCount"),
                {{QStringLiteral("n"), QString::number(n)}});
}
