#pragma once

#include "core/log.h"

#include <QCoroTask>

#include <exception>

namespace detail {
inline QCoro::Task<void> guarded(QCoro::Task<void> task, const char *who)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        tvxlog::error(lcCore, who, QStringLiteral("background task failed"), QString::fromUtf8(e.what()));
    } catch (...) {
        tvxlog::error(lcCore, who, QStringLiteral("background task failed"), QStringLiteral("unknown error"));
    }
}
} // namespace detail

// The one way to start work nobody awaits: an exception in an unawaited task would otherwise vanish.
// QCoro tasks start eagerly and run on after their handle is dropped.
inline void fireAndForget(QCoro::Task<void> task, const char *who)
{
    (void)detail::guarded(std::move(task), who);
}
