#pragma once

#include "l10n/app_strings.h"
#include "l10n/text_key.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

// The app root's state: the interface language, Chinese at every start and never stored.
// QML reads every text as a property of `strings`; they all change with the locale.
class MyAppState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged FINAL)
    Q_PROPERTY(bool isChinese READ isChinese NOTIFY localeChanged FINAL)
    Q_PROPERTY(AppStrings *strings READ strings CONSTANT FINAL)
    Q_DISABLE_COPY_MOVE(MyAppState)

public:
    [[nodiscard]] static MyAppState *instance();
    static MyAppState *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] QString locale() const { return _locale; }
    [[nodiscard]] bool isChinese() const { return _locale == QLatin1String("zh"); }
    [[nodiscard]] AppStrings *strings() const { return _strings; }

    // Unsupported codes are ignored: the interface only speaks "en" and "zh".
    Q_INVOKABLE void setLocale(const QString &locale);
    Q_INVOKABLE QString text(const QString &key) const;
    // For C++: a key checked while compiling (see TextKey).
    [[nodiscard]] QString text(TextKey key) const;
    Q_INVOKABLE QString fill(const QString &key, const QVariantMap &values) const;
    Q_INVOKABLE QString fillFirst(const QString &key, const QString &name, const QString &value) const;
    Q_INVOKABLE QString expirySoonBody(int hours) const;
    Q_INVOKABLE QString consoleDaysCount(int n) const;

Q_SIGNALS:
    void localeChanged();

private:
    MyAppState();
    QString _locale;
    AppStrings *_strings;
};
