#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

class AppLocalizations;

// One usable server of the catalog. Immutable; two servers are the same when their ids are.
class VpnServerModel final {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT FINAL)
    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    Q_PROPERTY(QString countryKey READ countryKey CONSTANT FINAL)
    Q_PROPERTY(QString flag READ flag CONSTANT FINAL)
    Q_PROPERTY(bool isPremium READ isPremium CONSTANT FINAL)
    Q_PROPERTY(QString place READ place CONSTANT FINAL)
    Q_PROPERTY(bool isFull READ isFull CONSTANT FINAL)

public:
    VpnServerModel() = default;
    VpnServerModel(QString id, QString name, QString countryKey, QString flag, bool isPremium);

    // Never fails: missing columns give empty texts and isPremium false.
    [[nodiscard]] static VpnServerModel fromRow(const QVariantMap &row);
    // Two regional-indicator symbols for a two-letter code, else empty.
    [[nodiscard]] static QString flagForCode(const QString &code);
    // Key of the localized country name for an upper-case code ("GB"/"UK" -> countryUnitedKingdom), else empty.
    [[nodiscard]] static QString countryKeyForCode(const QString &code);

    [[nodiscard]] QString id() const { return _id; }
    [[nodiscard]] QString name() const { return _name; }
    [[nodiscard]] QString countryKey() const { return _countryKey; }
    [[nodiscard]] QString flag() const { return _flag; }
    [[nodiscard]] bool isPremium() const { return _isPremium; }
    // The row's own "name" ("Tokyo", "Hong Kong 2"): what tells servers of one country apart.
    [[nodiscard]] QString place() const { return _place; }
    // The row's "status" says "full": it takes no one new for now.
    [[nodiscard]] bool isFull() const { return _isFull; }
    // `place` when it says more than the country (neither its raw name nor its name in either
    // interface language), else empty.
    [[nodiscard]] QString distinctPlace() const;
    // Sets the two fields fromRow reads beside the rest.
    VpnServerModel withPlace(QString place, bool isFull) const;

    // The country in the given locale's strings, or `name` for an unknown key.
    [[nodiscard]] QString localizedCountry(const AppLocalizations &strings) const;
    // {"id", "name", "countryKey", "flag", "isPremium"} for QML lists.
    [[nodiscard]] QVariantMap toVariantMap() const;

    friend bool operator==(const VpnServerModel &a, const VpnServerModel &b) { return a._id == b._id; }

private:
    QString _id;
    QString _name;
    QString _countryKey;
    QString _flag;
    bool _isPremium = false;
    QString _place;
    bool _isFull = false;
};
Q_DECLARE_METATYPE(VpnServerModel)
