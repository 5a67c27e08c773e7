/*
 * Turns a loosely typed catalog row into an immutable server value and derives its flag and
 * country key from the country code. Showing a country goes from that key to the localized text,
 * with the row's raw name as the way out for codes that have no key. The place is kept apart from
 * the country, so that a list can show it only where it adds something.
 */
#include "models/vpn_server_model.h"

#include "backend/row_values.h"
#include "l10n/app_localizations.h"

#include <QHash>

VpnServerModel::VpnServerModel(QString id, QString name, QString countryKey, QString flag, bool isPremium)
    : _id(std::move(id))
    , _name(std::move(name))
    , _countryKey(std::move(countryKey))
    , _flag(std::move(flag))
    , _isPremium(isPremium)
{}

VpnServerModel VpnServerModel::fromRow(const QVariantMap &row)
{
    // Upper-cased here because countryKeyForCode matches case exactly; "jp" would otherwise get a
    // flag but no country key.
    const QString code = RowValues::text(row.value(QStringLiteral("country_code"))).toUpper();
    const QVariant country = row.value(QStringLiteral("country"));
    // A row without a country shows its own name instead.
    const QVariant name = RowValues::isAbsent(country) ? row.value(QStringLiteral("name")) : country;
    const QVariant premium = row.value(QStringLiteral("is_premium"));
    // Only a real boolean true makes a server premium; a number 1 or the text "true" does not. A
    // row with code "jp", country "Japan", name " Tokyo " and status "Full" gives the key
    // countryJapan, the place "Tokyo" and isFull true.
    return VpnServerModel(RowValues::text(row.value(QStringLiteral("id"))), RowValues::text(name),
                          countryKeyForCode(code), flagForCode(code),
                          premium.typeId() == QMetaType::Bool && premium.toBool())
        .withPlace(RowValues::text(row.value(QStringLiteral("name"))).trimmed(),
                   RowValues::text(row.value(QStringLiteral("status"))).trimmed().toLower() == QLatin1String("full"));
}

VpnServerModel VpnServerModel::withPlace(QString place, bool isFull) const
{
    VpnServerModel copy = *this;
    copy._place = std::move(place);
    copy._isFull = isFull;
    return copy;
}

// For a server in Japan, "japan" gives an empty text and "Tokyo" is returned. With an unknown
// country key both localized names fall back to `_name`, so only the raw name is compared.
QString VpnServerModel::distinctPlace() const
{
    if (_place.isEmpty())
        return {};
    // The country in either interface language says nothing new.
    for (const QString &country : {_name, localizedCountry(AppLocalizations(QStringLiteral("en"))),
                                   localizedCountry(AppLocalizations(QStringLiteral("zh")))})
        if (_place.compare(country, Qt::CaseInsensitive) == 0)
            return {};
    return _place;
}

QString VpnServerModel::flagForCode(const QString &code)
{
    if (code.size() != 2)
        return {};
    const QString upper = code.toUpper();
    QString flag;
    for (const QChar c : upper) {
        if (c.unicode() < u'A' || c.unicode() > u'Z')
            return {};
        // Shifts 'A' (65) to U+1F1E6 (127462), the first regional indicator; "JP" gives U+1F1EF
        // and U+1F1F5. These lie above U+FFFF, so each takes two QChars and the flag has a size of
        // 4.
        const char32_t indicator = char32_t(c.unicode()) + 127397;
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

QString VpnServerModel::countryKeyForCode(const QString &code)
{
    static const QHash<QString, QString> keys = {
        {QStringLiteral("US"), QStringLiteral("countryUnitedStates")},
        {QStringLiteral("GB"), QStringLiteral("countryUnitedKingdom")},
        {QStringLiteral("UK"), QStringLiteral("countryUnitedKingdom")},
        {QStringLiteral("DE"), QStringLiteral("countryGermany")},
        {QStringLiteral("JP"), QStringLiteral("countryJapan")},
        {QStringLiteral("SG"), QStringLiteral("countrySingapore")},
        {QStringLiteral("HK"), QStringLiteral("countryHongKong")},
        {QStringLiteral("AU"), QStringLiteral("countryAustralia")},
        {QStringLiteral("CA"), QStringLiteral("countryCanada")},
        {QStringLiteral("NL"), QStringLiteral("countryNetherlands")},
    };
    // An unlisted code gives an empty key, which makes localizedCountry answer the raw name.
    return keys.value(code);
}

// The list guards the lookup, since text() answers an unknown key with the key itself, which would
// then appear on screen. A country added to countryKeyForCode must be added here too, or its raw
// name is shown in both languages.
QString VpnServerModel::localizedCountry(const AppLocalizations &strings) const
{
    static const QStringList known = {
        QStringLiteral("countryUnitedStates"), QStringLiteral("countryUnitedKingdom"),
        QStringLiteral("countryGermany"),      QStringLiteral("countryJapan"),
        QStringLiteral("countrySingapore"),    QStringLiteral("countryHongKong"),
        QStringLiteral("countryAustralia"),    QStringLiteral("countryCanada"),
        QStringLiteral("countryNetherlands"),
    };
    return known.contains(_countryKey) ? strings.text(_countryKey) : _name;
}

QVariantMap VpnServerModel::toVariantMap() const
{
    // The place and isFull are not part of the map; code that needs them has to read the model
    // itself.
    return {{QStringLiteral("id"), _id},
            {QStringLiteral("name"), _name},
            {QStringLiteral("countryKey"), _countryKey},
            {QStringLiteral("flag"), _flag},
            {QStringLiteral("isPremium"), _isPremium}};
}
