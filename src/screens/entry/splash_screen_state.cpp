#include "screens/entry/splash_screen_state.h"

#include "core/fire_and_forget.h"
#include "app/startup.h"
#include "core/wait_within.h"
#include "services/auth_service.h"

#include <QCoroTimer>

using namespace std::chrono_literals;

void SplashScreenState::begin()
{
    if (_begun)
        return;
    _begun = true;
    fireAndForget(checkLogin(), "SplashScreen");
}

QCoro::Task<void> SplashScreenState::checkLogin()
{
    const ScreenGuard guard(this);
    // The backend client opens behind the splash; its answer means nothing before that.
    Startup *startup = Startup::instance();
    while (!startup->ready()) {
        (void)co_await waitWithin(startup, &Startup::readyChanged, 1s);
        if (!guard.stillShown())
            co_return;
    }
    co_await QCoro::sleepFor(pause);
    if (!guard.stillShown())
        co_return;
    const bool signedIn = co_await AuthService::isLoggedIn();
    if (!guard.stillShown())
        co_return;
    _signedIn = signedIn;
    Q_EMIT decided(_signedIn);
}
