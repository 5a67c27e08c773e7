/*
 * Holds what is typed into the three account cards and runs one save coroutine per card. Each save
 * raises its own flag, clears the shared notice, awaits the service, and then, if the screen is
 * still shown, lowers the flag and reports the outcome. Results go out as a passing message
 * through `say`; the pending e-mail change and the password mismatch also use the lasting notice,
 * stored as a key.
 */
#include "screens/console/sections/account_section.h"

#include "core/fire_and_forget.h"
#include "l10n/my_app_state.h"
#include "services/console_service.h"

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
    const std::optional<QString> email = ConsoleService::email();
    // Without a known address `_currentEmail` keeps its "—" and nothing is signalled.
    if (email) {
        _currentEmail = *email;
        Q_EMIT currentEmailChanged();
    }
    const std::optional<QString> name = ConsoleService::nickname();
    if (name)
        setNickname(*name);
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
}
void AccountSectionState::setConfirmPassword(const QString &value)
{
    assign(this, _confirmPassword, value, &AccountSectionState::confirmPasswordChanged);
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

// A record without "ok" yields an invalid variant, which converts to false and so counts as a
// failure. The success text is resolved at this moment, unlike the notice, so it does not follow a
// later language switch.
void AccountSectionState::report(const QVariantMap &result, const QString &successKey)
{
    if (result.value(QStringLiteral("ok")).toBool()) {
        say(text(successKey));
        return;
    }
    // The service's own words (English in both languages) when it gave any.
    const QString message = result.value(QStringLiteral("message")).toString();
    say(message.isEmpty() ? text(QStringLiteral("consoleGenericError")) : message, QStringLiteral("error"));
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
    const ScreenGuard guard(this);
    setSaving(_savingNickname, true);
    // The notice line is shared, so starting this save also removes a notice left by another card.
    setNoticeKey({});
    const QVariantMap result = co_await ConsoleService::updateNickname(_nickname);
    // The object may be gone after the await; no member is touched until the guard has answered.
    if (!guard.stillShown())
        co_return;
    setSaving(_savingNickname, false);
    report(result, QStringLiteral("consoleNicknameSaved"));
}

QCoro::Task<void> AccountSectionState::_saveEmail()
{
    const ScreenGuard guard(this);
    setSaving(_savingEmail, true);
    setNoticeKey({});
    const QVariantMap result = co_await ConsoleService::changeEmail(_newEmail);
    if (!guard.stillShown())
        co_return;
    setSaving(_savingEmail, false);
    // On failure the typed address stays in its field, ready to be corrected and sent again.
    if (result.value(QStringLiteral("ok")).toBool()) {
        // The address changes only once the link in the mail is followed: the old one stays shown.
        setNewEmail({});
        setNoticeKey(QStringLiteral("consoleEmailPending"));
    }
    report(result, QStringLiteral("consoleEmailPending"));
}

QCoro::Task<void> AccountSectionState::_savePassword()
{
    // Exact comparison: a difference in letter case is a mismatch.
    if (_newPassword != _confirmPassword) {
        // Returns before the flag is raised or the service is called, so there is no saving state
        // to undo. The notice stays until it is closed or another save replaces it. Two empty
        // fields compare equal and do go on to the service.
        setNoticeKey(QStringLiteral("consolePasswordMismatch"));
        co_return;
    }
    const ScreenGuard guard(this);
    setSaving(_savingPassword, true);
    setNoticeKey({});
    const QVariantMap result = co_await ConsoleService::changePassword(_currentPassword, _newPassword);
    if (!guard.stillShown())
        co_return;
    setSaving(_savingPassword, false);
    // All three fields are emptied on success; a refused change leaves them filled for another
    // try.
    if (result.value(QStringLiteral("ok")).toBool()) {
        setCurrentPassword({});
        setNewPassword({});
        setConfirmPassword({});
    }
    report(result, QStringLiteral("consolePasswordSaved"));
}
