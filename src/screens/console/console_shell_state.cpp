#include "screens/console/console_shell_state.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "l10n/my_app_state.h"
#include "services/console_service.h"
#include "vpn/vpn_service.h"

#include <QGuiApplication>

namespace {

bool isSection(int value)
{
    return value >= ConsoleSection::overview && value < ConsoleSection::count;
}

// The tunnel belongs to the account that just left: it goes whether or not the console does.
QCoro::Task<void> endSession()
{
    co_await ConsoleService::signOut();
    co_await VpnService::instance().signOut();
    tvxlog::line(lcScreens, "ConsoleShell", QStringLiteral("signed out"));
}

} // namespace

ConsoleShellState::ConsoleShellState(QObject *parent)
    : ScreenState(parent)
{
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &ConsoleShellState::titlesChanged);
    ConsoleService::watchUser(this, [this] { Q_EMIT emailChanged(); });
    // An address change confirmed in the browser shows only once the user is read again: when
    // the console opens, and when the user comes back to the app.
    reloadUser();
    // A checked cast: a QCoreApplication (a command-line run, a test) has no application state.
    if (const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                reloadUser();
        });
}

void ConsoleShellState::reloadUser()
{
    fireAndForget(_reloadUser(), "ConsoleShell");
}

QCoro::Task<void> ConsoleShellState::_reloadUser()
{
    const auto reloaded = co_await alive(this, ConsoleService::reloadUser());
    if (!reloaded)
        co_return;
    const std::optional<ConsoleReadError> &failure = *reloaded;
    // Without an answer the session's address stays; the log says why.
    if (failure && failure->kind != ConsoleReadFailure::notSignedIn && failure->kind != ConsoleReadFailure::noBackend)
        tvxlog::error(lcScreens, "ConsoleShell", QStringLiteral("could not read the user again"), failure->detail);
    Q_EMIT emailChanged();
}

QString ConsoleShellState::bodyKeyFor(ConsoleSection::Section section, int refreshCount)
{
    return ConsoleSection::name(section) + QLatin1Char('-') + QString::number(refreshCount);
}

void ConsoleShellState::setInitialSection(ConsoleSection::Section section)
{
    // Once `go` or `refresh` has set `_moved`, a late write from QML can't pull the user back.
    if (!isSection(section) || _moved || section == _initialSection)
        return;
    _initialSection = section;
    _section = section;
    Q_EMIT sectionChanged();
    Q_EMIT bodyKeyChanged();
    Q_EMIT titlesChanged();
}

bool ConsoleShellState::go(ConsoleSection::Section section)
{
    if (!isSection(section) || section == _section)
        return false;
    _moved = true;
    _section = section;
    Q_EMIT sectionChanged();
    Q_EMIT bodyKeyChanged();
    Q_EMIT titlesChanged();
    return true;
}

void ConsoleShellState::refresh()
{
    _moved = true;
    // The counter is shared by all sections: after one refresh "devices-0" becomes "devices-1",
    // and moving on to account gives "account-1".
    ++_refreshCount;
    Q_EMIT bodyKeyChanged();
}

QStringList ConsoleShellState::titles() const
{
    QStringList out;
    for (int i = 0; i < ConsoleSection::count; ++i)
        out << text(ConsoleSection::titleKey(static_cast<ConsoleSection::Section>(i)));
    return out;
}

QString ConsoleShellState::email() const
{
    return ConsoleService::email().value_or(QString());
}

void ConsoleShellState::signOut()
{
    fireAndForget(_signOut(), "ConsoleShell");
}

QCoro::Task<void> ConsoleShellState::_signOut()
{
    if (_signingOut)
        co_return;
    _signingOut = true;
    Q_EMIT signingOutChanged();
    const auto ended = co_await alive(this, endSession());
    if (!ended)
        co_return;
    _signingOut = false;
    Q_EMIT signingOutChanged();
    Q_EMIT signedOut();
}
