#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

// Runs a task to its end on a local event loop and hands back its value or rethrows its error.
// QCoro 0.8's own waitFor never returns when the task throws.
namespace detail {
template <typename T>
QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr &failure)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> catchingVoid(QCoro::Task<void> task, std::exception_ptr &failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return true;
}
} // namespace detail

template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    std::optional<T> value = QCoro::waitFor(detail::catching(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

inline void awaitTask(QCoro::Task<void> task)
{
    std::exception_ptr failure;
    QCoro::waitFor(detail::catchingVoid(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
}
