// Compiled once per case by the compile.screen_guard.* tests: a screen's wait that is not
// awaited does not build.
#include "screens/screen_guard.h"

namespace {
QCoro::Task<int> answer()
{
    co_return 1;
}
} // namespace

class Screen : public ScreenState {
public:
    QCoro::Task<void> flow()
    {
#if defined(TVX_CASE_ok)
        const auto value = co_await alive(this, answer());
        if (!value)
            co_return;
        say(QString::number(*value));
#elif defined(TVX_CASE_not_awaited)
        alive(this, answer());
        say(QStringLiteral("touched without waiting"));
        co_return;
#else
#error "no case chosen"
#endif
    }
};
