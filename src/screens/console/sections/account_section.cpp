#include "screens/console/sections/account_section.h"

#include "core/fire_and_forget.h"
#include "l10n/my_app_state.h"
#include "screens/console/console_failure_text.h"
#include "services/console_service.h"

#include <QGuiApplication>

namespace {

// Sets an input and says so only when it changed (the fields write back on every keystroke).
template <typename Signal>
void assign(AccountSectionState *state, QString &input, const QString &value, Signal changed)
{
    if (input == value)
        return;
    // Stored before the signal, so a binding that re-reads the property gets the new value.
    input = value;
    Q_EMIT(state->*changed)();
}

} // namespace

AccountSectionState::AccountSectionState(QObject *parent)
    : ScreenState(parent)
{
    // The notice is kept as a key, so its text follows a language switch.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &AccountSectionState::noticeChanged);
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &AccountSectionState::unavailableChanged);
    // Back from the mail's link in the browser: ask whether the new address is confirmed.
    // A checked cast: a QCoreApplication (a command-line run, a test) has no application state.
    if (const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && _emailPending)
                reloadUser();
        });
}

AccountSectionState::~AccountSectionState()
{
    // What was typed goes with the section.
    _nickname.clear();
    _newEmail.clear();
    _currentPassword.clear();
    _newPassword.clear();
    _confirmPassword.clear();
}

// QML calls this after the initial property values are set, so `autoStart: false` in the markup
// takes effect before the check. The caller then has to call `start` itself.
void AccountSectionState::componentComplete()
{
    if (_autoStart)
        start();
}

void AccountSectionState::start()
{
    if (_started)
        return;
    _started = true;
    readCurrentEmail();
    const std::optional<QString> name = ConsoleService::nickname();
    if (name)
        setNickname(*name);
    ConsoleService::watchUser(this, [this] { readCurrentEmail(); });
    // The session may hold the address from before a change that has been confirmed since.
    reloadUser();
}

void AccountSectionState::readCurrentEmail()
{
    const QString email = ConsoleService::email().value_or(QStringLiteral("—"));
    if (email == _currentEmail)
        return;
    _currentEmail = email;
    Q_EMIT currentEmailChanged();
    if (_emailPending && !_pendingAddress.isEmpty() && email == _pendingAddress) {
        // The link was followed: the change is done, the notice about it no longer true.
        _emailPending = false;
        _pendingAddress.clear();
        if (_noticeKey == QLatin1String("consoleEmailPending"))
            setNoticeKey({});
    }
}

void AccountSectionState::reloadUser()
{
    fireAndForget(_reloadUser(), "AccountSection");
}

QCoro::Task<void> AccountSectionState::_reloadUser()
{
    // An answer already on its way may predate what the user just did (opened the link): ask
    // once more after it rather than take it for the news.
    if (_reloading) {
        _reloadAgain = true;
        co_return;
    }
    _reloading = true;
    bool again = true;
    while (again) {
        _reloadAgain = false;
        const auto reloaded = co_await alive(this, ConsoleService::reloadUser());
        if (!reloaded)
            co_return;
        const std::optional<ConsoleReadError> &failure = *reloaded;
        // A failure to reach the service keeps what the session says (the log has it); without
        // a backend or a session nothing here can work, and the section says so.
        if (failure)
            ConsoleFailureText::logRead("AccountSection", *failure);
        const bool hopeless = failure
            && (failure->kind == ConsoleReadFailure::noBackend || failure->kind == ConsoleReadFailure::notSignedIn);
        setFailure(hopeless ? std::optional(failure->kind) : std::nullopt);
        readCurrentEmail();
        again = _reloadAgain;
    }
    _reloading = false;
}

void AccountSectionState::setFailure(std::optional<ConsoleReadFailure> failure)
{
    if (_failure == failure)
        return;
    _failure = failure;
    Q_EMIT unavailableChanged();
}

QString AccountSectionState::unavailableText() const
{
    return _failure ? ConsoleFailureText::ofRead(*_failure) : QString();
}

void AccountSectionState::retry()
{
    if (_failure)
        reloadUser();
}

void AccountSectionState::setNickname(const QString &value)
{
    assign(this, _nickname, value, &AccountSectionState::nicknameChanged);
}
void AccountSectionState::setNewEmail(const QString &value)
{
    assign(this, _newEmail, value, &AccountSectionState::newEmailChanged);
}
void AccountSectionState::setCurrentPassword(const QString &value)
{
    assign(this, _currentPassword, value, &AccountSectionState::currentPasswordChanged);
}
void AccountSectionState::setNewPassword(const QString &value)
{
    assign(this, _newPassword, value, &AccountSectionState::newPasswordChanged);
    setPasswordMismatch(false); // the user is mending it
}
void AccountSectionState::setConfirmPassword(const QString &value)
{
    assign(this, _confirmPassword, value, &AccountSectionState::confirmPasswordChanged);
    setPasswordMismatch(false);
}
void AccountSectionState::setPasswordMismatch(bool mismatch)
{
    if (_passwordMismatch == mismatch)
        return;
    _passwordMismatch = mismatch;
    Q_EMIT passwordMismatchChanged();
}

void AccountSectionState::toggleCurrentPasswordHidden()
{
    _currentPasswordHidden = !_currentPasswordHidden;
    Q_EMIT hidingChanged();
}
void AccountSectionState::toggleNewPasswordHidden()
{
    _newPasswordHidden = !_newPasswordHidden;
    Q_EMIT hidingChanged();
}
void AccountSectionState::toggleConfirmPasswordHidden()
{
    _confirmPasswordHidden = !_confirmPasswordHidden;
    Q_EMIT hidingChanged();
}

// The key is looked up on each read; that is why relaying `localeChanged` as `noticeChanged` is
// enough to translate a notice already on display.
QString AccountSectionState::notice() const
{
    return _noticeKey.isEmpty() ? QString() : text(_noticeKey);
}

void AccountSectionState::setNoticeKey(const QString &key)
{
    if (_noticeKey == key)
        return;
    _noticeKey = key;
    Q_EMIT noticeChanged();
}

// `flag` is a reference to one of the three saving members. They share one signal, so a change to
// one card's flag makes bindings on all three read again.
void AccountSectionState::setSaving(bool &flag, bool value)
{
    flag = value;
    Q_EMIT savingChanged();
}

void AccountSectionState::report(const ConsoleChange &result, const QString &successKey)
{
    if (result.ok()) {
        say(text(successKey));
        return;
    }
    say(ConsoleFailureText::ofChange(*result.failure), MessageStyle::error);
}

// A card's button is disabled while its save runs; submitting its input again is ignored too.
void AccountSectionState::saveNickname()
{
    // A QCoro task runs at once up to its first suspension, so the flag is already up when this
    // call returns and the next click finds it set.
    if (!_savingNickname)
        fireAndForget(_saveNickname(), "AccountSection");
}

void AccountSectionState::saveEmail()
{
    if (!_savingEmail)
        fireAndForget(_saveEmail(), "AccountSection");
}

void AccountSectionState::savePassword()
{
    if (!_savingPassword)
        fireAndForget(_savePassword(), "AccountSection");
}

QCoro::Task<void> AccountSectionState::_saveNickname()
{
    setSaving(_savingNickname, true);
    setNoticeKey({});
    const auto answer = co_await alive(this, ConsoleService::updateNickname(_nickname));
    if (!answer)
        co_return;
    const ConsoleChange &result = *answer;
    setSaving(_savingNickname, false);
    report(result, QStringLiteral("consoleNicknameSaved"));
}

QCoro::Task<void> AccountSectionState::_saveEmail()
{
    setSaving(_savingEmail, true);
    setNoticeKey({});
    const QString wanted = _newEmail.trimmed();
    const auto answer = co_await alive(this, ConsoleService::changeEmail(_newEmail));
    if (!answer)
        co_return;
    const ConsoleChange &result = *answer;
    setSaving(_savingEmail, false);
    if (result.ok()) {
        // The address changes only once the link in the mail is followed: the old one stays shown
        // until the backend says it has changed.
        _emailPending = true;
        _pendingAddress = wanted;
        setNewEmail({});
        setNoticeKey(QStringLiteral("consoleEmailPending"));
    }
    report(result, QStringLiteral("consoleEmailPending"));
}

QCoro::Task<void> AccountSectionState::_savePassword()
{
    // Exact comparison: a difference in letter case is a mismatch.
    if (_newPassword != _confirmPassword) {
        // Said under the fields, not in the notice line above the cards: that may be out of view
        // (the password card is last) and would push the form down while the user types.
        setPasswordMismatch(true);
        co_return;
    }
    setPasswordMismatch(false);
    setSaving(_savingPassword, true);
    setNoticeKey({});
    const auto answer = co_await alive(this, ConsoleService::changePassword(_currentPassword, _newPassword));
    if (!answer)
        co_return;
    const ConsoleChange &result = *answer;
    setSaving(_savingPassword, false);
    if (result.ok()) {
        setCurrentPassword({});
        setNewPassword({});
        setConfirmPassword({});
    }
    report(result, QStringLiteral("consolePasswordSaved"));
}
