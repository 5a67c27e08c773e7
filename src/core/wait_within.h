#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <coroutine>

// Qt 6.4 timers take int milliseconds and truncate anything longer.
[[nodiscard]] inline std::chrono::milliseconds clampedTimerDelay(std::chrono::milliseconds delay)
{
    return std::chrono::milliseconds(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, INT_MAX));
}

namespace detail {

// The state of one bounded wait. It lives on the heap, not in the waiting coroutine's frame, and
// settles once: a signal that comes after the time-out (or a time-out after the signal, or the
// sender's end) finds it settled and does nothing. The coroutine is resumed from a later turn of
// the event loop, so whatever emitted the signal has returned before the coroutine runs on and
// perhaps deletes it.
class BoundedWait final : public QObject {
public:
    BoundedWait(QObject *sender, std::coroutine_handle<> waiting, bool *outcome, std::chrono::milliseconds limit)
        : _sender(sender)
        , _waiting(waiting)
        , _outcome(outcome)
    {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { settle(false); });
        QObject::connect(sender, &QObject::destroyed, this, [this] { settle(false); });
        _timer.start(clampedTimerDelay(limit));
    }

    void settle(bool signalled)
    {
        if (_settled)
            return;
        _settled = true;
        _timer.stop();
        if (_sender)
            QObject::disconnect(_sender, nullptr, this, nullptr);
        // The frame is still suspended here, so the outcome can be written into it.
        *_outcome = signalled;
        QMetaObject::invokeMethod(
            this,
            [this] {
                const std::coroutine_handle<> waiting = _waiting;
                deleteLater();
                waiting.resume();
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QObject> _sender;
    std::coroutine_handle<> _waiting;
    bool *_outcome;
    QTimer _timer;
    bool _settled = false;
};

template <typename Sender, typename Signal>
class WaitWithin {
public:
    WaitWithin(Sender *sender, Signal signal, std::chrono::milliseconds limit)
        : _sender(sender)
        , _signal(signal)
        , _limit(limit)
    {}

    bool await_ready() const noexcept { return _sender.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto *wait = new BoundedWait(_sender.data(), waiting, &_signalled, _limit);
        QObject::connect(_sender.data(), _signal, wait, [wait] { wait->settle(true); });
    }
    [[nodiscard]] bool await_resume() const noexcept { return _signalled; }

private:
    QPointer<Sender> _sender;
    Signal _signal;
    std::chrono::milliseconds _limit;
    bool _signalled = false;
};

} // namespace detail

// co_await waitWithin(sender, &Sender::signal, limit): true when the signal came within the
// limit, false after the time limit or when the sender was destroyed first. Safe against every
// order of signal, time-out and destruction; use it for every wait on a signal (in place of
// QCoro's qCoro(obj, signal, timeout), whose queued wake-up can reach a frame that has moved on).
template <typename Sender, typename Signal>
[[nodiscard]] detail::WaitWithin<Sender, Signal> waitWithin(Sender *sender, Signal signal,
                                                            std::chrono::milliseconds limit)
{
    return detail::WaitWithin<Sender, Signal>(sender, signal, limit);
}

// Deletes a QObject from a later turn of the event loop: for network objects a coroutine is done
// with while one of their own calls may still be on the stack.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};
