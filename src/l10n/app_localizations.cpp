#include "l10n/app_localizations.h"

#include "l10n/my_app_state.h"

#include <QHash>

namespace {

struct Row {
    const char16_t *key;
    const char16_t *en;
    const char16_t *zh;
};

constexpr Row kRows[] = {
#include "l10n/string_table.inc"
#include "l10n/strings_vpn.inc"
#include "l10n/strings_faults.inc"
#include "l10n/strings_desktop.inc"
#include "l10n/strings_entry.inc"
#include "l10n/strings_connect.inc"
#include "l10n/strings_update.inc"
#include "l10n/strings_console_truth.inc"
    // Not in the product copy tables: the console's day count.
    {u"consoleDaysCount", u"{n} days left", u"剩余 {n} 天"},
    {u"consoleDaysCountOne", u"{n} day left", u"剩余 {n} 天"},
};

struct Tables {
    QStringList keys;
    QHash<QString, QString> en;
    QHash<QString, QString> zh;
};

const Tables &tables()
{
    static const Tables t = [] {
        Tables out;
        for (const Row &r : kRows) {
            const QString key = QString::fromUtf16(r.key);
            out.keys.append(key);
            out.en.insert(key, QString::fromUtf16(r.en));
            out.zh.insert(key, QString::fromUtf16(r.zh));
        }
        return out;
    }();
    return t;
}

} // namespace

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

QString AppLocalizations::text(const QString &key) const
{
    const Tables &t = tables();
    if (_language == QLatin1String("zh")) {
        if (auto it = t.zh.constFind(key); it != t.zh.constEnd())
            return *it;
    }
    if (auto it = t.en.constFind(key); it != t.en.constEnd())
        return *it;
    return key;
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
    for (const auto &[name, value] : values)
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QString AppLocalizations::fillFirst(QString text, const QString &name, const QString &value)
{
    const QString placeholder = QLatin1Char('{') + name + QLatin1Char('}');
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0)
        text.replace(at, placeholder.size(), value);
    return text;
}

QString AppLocalizations::consoleLastSeen(const QString &when) const
{
    return fill(text(QStringLiteral("consoleLastSeen")), {{QStringLiteral("when"), when}});
}

QString AppLocalizations::consoleRemoveDeviceBody(const QString &name) const
{
    return fill(text(QStringLiteral("consoleRemoveDeviceBody")), {{QStringLiteral("name"), name}});
}

QString AppLocalizations::consoleDeviceCountLabel(int n) const
{
    return fill(text(QStringLiteral("consoleDeviceCountLabel")), {{QStringLiteral("n"), QString::number(n)}});
}

QString AppLocalizations::consoleOrderCountLabel(int n) const
{
    return fill(text(QStringLiteral("consoleOrderCountLabel")), {{QStringLiteral("n"), QString::number(n)}});
}

QString AppLocalizations::consolePageOf(int page, int total) const
{
    return fill(text(QStringLiteral("consolePageOf")),
                {{QStringLiteral("page"), QString::number(page)}, {QStringLiteral("total"), QString::number(total)}});
}

QString AppLocalizations::consoleDuration(const QString &n) const
{
    return fill(text(QStringLiteral("consoleDuration")), {{QStringLiteral("n"), n}});
}

QString AppLocalizations::consoleDeviceLimit(const QString &n) const
{
    // One device is singular in English; the Chinese text has no plural.
    const QString key =
        n == QLatin1String("1") ? QStringLiteral("consoleDeviceLimitOne") : QStringLiteral("consoleDeviceLimit");
    return fill(text(key), {{QStringLiteral("n"), n}});
}

QString AppLocalizations::expirySoonBody(int hours) const
{
    if (hours < 1)
        return text(QStringLiteral("expirySoonBodyMinutes"));
    return fill(text(QStringLiteral("expirySoonBodyHours")), {{QStringLiteral("n"), QString::number(hours)}});
}

QString AppLocalizations::consoleDaysCount(int n) const
{
    const QString key = n == 1 ? QStringLiteral("consoleDaysCountOne") : QStringLiteral("consoleDaysCount");
    return fill(text(key), {{QStringLiteral("n"), QString::number(n)}});
}
