#include "screens/entry/splash_screen_state.h"

#include "core/fire_and_forget.h"
#include "app/startup.h"
#include "core/wait_within.h"
#include "services/auth_service.h"

#include <QCoroTimer>

using namespace std::chrono_literals;

namespace {

// One bounded wait for the backend client as a task, so that the screen's guard can take it.
QCoro::Task<bool> readyWithin(Startup *startup, std::chrono::milliseconds limit)
{
    co_return co_await waitWithin(startup, &Startup::readyChanged, limit);
}

} // namespace

void SplashScreenState::begin()
{
    if (_begun)
        return;
    _begun = true;
    fireAndForget(checkLogin(), "SplashScreen");
}

QCoro::Task<void> SplashScreenState::checkLogin()
{
    // The backend client opens behind the splash; its answer means nothing before that.
    Startup *startup = Startup::instance();
    while (!startup->ready()) {
        const auto woke = co_await alive(this, readyWithin(startup, 1s));
        if (!woke)
            co_return;
    }
    const auto paused = co_await alive(this, QCoro::sleepFor(pause));
    if (!paused)
        co_return;
    const auto signedIn = co_await alive(this, AuthService::isLoggedIn());
    if (!signedIn)
        co_return;
    _signedIn = *signedIn;
    Q_EMIT decided(_signedIn);
}
