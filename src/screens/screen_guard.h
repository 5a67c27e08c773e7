#pragma once

#include "l10n/text_key.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

// The common part of every screen's C++ state: it lives inside its screen (created in QML)
// and dies with it, and it talks back to the screen through signals.
//
// Flows are member coroutines. Before each co_await a flow takes a ScreenGuard; afterwards it
// touches nothing unless the guard says the screen is still shown.
class ScreenState : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_DISABLE_COPY_MOVE(ScreenState)

public:
    using QObject::QObject;

Q_SIGNALS:
    // A text for the window's message bar; style "info", "success" or "error".
    void message(const QString &text, const QString &style);

protected:
    // The text of a string key in the current interface language: a literal key is checked
    // while compiling (`text(u"loginTitle")`), a key made at run time is not.
    [[nodiscard]] static QString text(TextKey key);
    template <RuntimeTextKey S>
    [[nodiscard]] static QString text(const S &key)
    {
        return _runtimeText(key);
    }
    void say(const QString &text, const QString &style = QStringLiteral("info")) { Q_EMIT message(text, style); }

private:
    [[nodiscard]] static QString _runtimeText(const QString &key);
};

template <class T>
class ScreenGuard final {
public:
    explicit ScreenGuard(T *screen)
        : _screen(screen)
    {}
    [[nodiscard]] bool stillShown() const { return !_screen.isNull(); }

private:
    QPointer<T> _screen;
};
