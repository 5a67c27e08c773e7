#pragma once

#include "core/message_style.h"
#include "l10n/text_key.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// The common part of every screen's C++ state: it lives inside its screen (created in QML)
// and dies with it, and it talks back to the screen through signals.
//
// Flows are member coroutines. Each wait goes through `alive(this, task)`, whose answer is
// empty when the screen went away meanwhile; a flow then touches nothing and returns.
class ScreenState : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_DISABLE_COPY_MOVE(ScreenState)

public:
    using QObject::QObject;

Q_SIGNALS:
    // A text for the window's message bar.
    void message(const QString &text, MessageStyles::MessageStyle style);

protected:
    // The text of a string key in the current interface language: a literal key is checked
    // while compiling (`text(u"loginTitle")`), a key made at run time is not.
    [[nodiscard]] static QString text(TextKey key);
    template <RuntimeTextKey S>
    [[nodiscard]] static QString text(const S &key)
    {
        return _runtimeText(key);
    }
    void say(const QString &text, MessageStyle style = MessageStyle::info) { Q_EMIT message(text, style); }

private:
    [[nodiscard]] static QString _runtimeText(const QString &key);
};

// What a screen's wait answers: the task's value while the screen is still shown, nothing once
// it has gone (a task without a value answers std::monostate). Not to be ignored: nothing may be
// touched after a wait before it was looked at (GCC does not warn about a dropped co_await
// result, so scripts/check_coroutines.py looks for `co_await alive(...);`).
template <class T>
class [[nodiscard("a screen that went away must not be touched: check the answer")]] Alive final
    : public std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>>
{
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using std::optional<Value>::optional;
};

namespace screen_guard_detail {
void logDropped(const QString &who, const QString &what);
QString describe(const std::exception_ptr &error);
} // namespace screen_guard_detail

// Awaits `task` for `screen`: `const auto rows = co_await alive(this, Service::rows()); if (!rows)
// co_return;`. The task runs to its end even when the screen goes away, so that nothing it waits
// on is left to resume a dead frame. A failure of the task reaches the flow only while the screen
// is shown: a catch block of a screen that has gone would touch it, so the failure is logged and
// the answer is empty.
template <class S, class T>
requires std::derived_from<S, QObject>
[[nodiscard("co_await it and check the answer")]] QCoro::Task<Alive<T>> alive(S *screen, QCoro::Task<T> task)
{
    const QPointer<S> guard(screen);
    const QString who = screen ? QString::fromLatin1(screen->metaObject()->className()) : QString();
    std::exception_ptr failure;
    std::optional<typename Alive<T>::Value> value;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace();
        } else {
            value.emplace(co_await std::move(task));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard.isNull()) {
        if (failure)
            screen_guard_detail::logDropped(who, screen_guard_detail::describe(failure));
        co_return Alive<T>();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return Alive<T>(std::move(*value));
}
