#pragma once

#include "l10n/text_key.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The interface texts of one locale. Lookups fall back to English, then to the key itself.
class AppLocalizations final {
public:
    explicit AppLocalizations(const QString &languageCode);

    // The strings of the app root's current locale.
    [[nodiscard]] static AppLocalizations of();

    // Delegate rules: only the language code counts; "en" and "zh" are supported.
    [[nodiscard]] static bool isSupported(const QLocale &locale);
    [[nodiscard]] static QStringList supportedLanguages() { return {QStringLiteral("en"), QStringLiteral("zh")}; }
    [[nodiscard]] static QStringList keys();

    [[nodiscard]] QString languageCode() const { return _language; }
    // A key written in the code: checked while compiling (`text(u"loginTitle")`).
    [[nodiscard]] QString text(TextKey key) const;
    // A key made at run time; an unknown one answers itself. No literal is taken here, so that
    // a literal always goes to the checked overload.
    template <RuntimeTextKey S>
    [[nodiscard]] QString text(const S &key) const
    {
        return _runtimeText(key);
    }
    [[nodiscard]] QVariantMap table() const;

    // Replaces every "{name}" with its value, pairs in the order given.
    [[nodiscard]] static QString fill(QString text, const QList<std::pair<QString, QString>> &values);
    // Replaces only the first "{name}", as the callers of cancelBody and the notice bodies do.
    [[nodiscard]] static QString fillFirst(QString text, const QString &name, const QString &value);

    [[nodiscard]] QString consoleLastSeen(const QString &when) const;
    [[nodiscard]] QString consoleRemoveDeviceBody(const QString &name) const;
    [[nodiscard]] QString consoleDeviceCountLabel(int n) const;
    [[nodiscard]] QString consoleOrderCountLabel(int n) const;
    [[nodiscard]] QString consolePageOf(int page, int total) const;
    [[nodiscard]] QString consoleDuration(const QString &n) const;
    [[nodiscard]] QString consoleDeviceLimit(const QString &n) const;
    [[nodiscard]] QString expirySoonBody(int hours) const;
    [[nodiscard]] QString consoleDaysCount(int n) const;

private:
    [[nodiscard]] QString _runtimeText(const QString &key) const;
    QString _language;
};
