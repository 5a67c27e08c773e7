#pragma once

#include "screens/screen_guard.h"
#include "services/console_service.h"

#include <QQmlParserStatus>
#include <QString>
#include <QCoroTask>

#include <optional>

// The account section's inputs and flows: nickname, e-mail address and password, each card
// saved on its own (saves of different cards may overlap), and one notice line above them.
// The service makes every check of substance; this state only compares the two new passwords.
class AccountSectionState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart FINAL)

    // The five inputs; the fields write what is typed back here.
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY nicknameChanged FINAL)
    Q_PROPERTY(QString newEmail READ newEmail WRITE setNewEmail NOTIFY newEmailChanged FINAL)
    Q_PROPERTY(
        QString currentPassword READ currentPassword WRITE setCurrentPassword NOTIFY currentPasswordChanged FINAL)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY newPasswordChanged FINAL)
    Q_PROPERTY(
        QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY confirmPasswordChanged FINAL)

    Q_PROPERTY(bool savingNickname READ savingNickname NOTIFY savingChanged FINAL)
    Q_PROPERTY(bool savingEmail READ savingEmail NOTIFY savingChanged FINAL)
    Q_PROPERTY(bool savingPassword READ savingPassword NOTIFY savingChanged FINAL)
    // The two new passwords differ: said beside them, where the user is typing.
    Q_PROPERTY(bool passwordMismatch READ passwordMismatch NOTIFY passwordMismatchChanged FINAL)

    Q_PROPERTY(bool currentPasswordHidden READ currentPasswordHidden NOTIFY hidingChanged FINAL)
    Q_PROPERTY(bool newPasswordHidden READ newPasswordHidden NOTIFY hidingChanged FINAL)
    Q_PROPERTY(bool confirmPasswordHidden READ confirmPasswordHidden NOTIFY hidingChanged FINAL)

    // The signed-in address as the backend last said, or "—"; a pending change keeps the old one
    // until its link has been followed.
    Q_PROPERTY(QString currentEmail READ currentEmail NOTIFY currentEmailChanged FINAL)
    // In the interface language; empty when there is none.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged FINAL)
    // Without a backend or a session the cards could do nothing: why, in the interface language.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY unavailableChanged FINAL)
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY unavailableChanged FINAL)
    Q_DISABLE_COPY_MOVE(AccountSectionState)

public:
    explicit AccountSectionState(QObject *parent = nullptr);
    ~AccountSectionState() override;

    void classBegin() override {}
    void componentComplete() override;

    // Reads who is signed in, once: the current address and the nickname to start from; then
    // asks the backend for the user as it is now.
    Q_INVOKABLE void start();
    // Asks the backend for the user again (a confirmed address change shows then).
    Q_INVOKABLE void reloadUser();
    // Asks again after the section found itself unavailable.
    Q_INVOKABLE void retry();
    QCoro::Task<void> _reloadUser();

    Q_INVOKABLE void saveNickname();
    Q_INVOKABLE void saveEmail();
    Q_INVOKABLE void savePassword();

    Q_INVOKABLE void toggleCurrentPasswordHidden();
    Q_INVOKABLE void toggleNewPasswordHidden();
    Q_INVOKABLE void toggleConfirmPasswordHidden();
    Q_INVOKABLE void closeNotice() { setNoticeKey({}); }

    QCoro::Task<void> _saveNickname();
    QCoro::Task<void> _saveEmail();
    QCoro::Task<void> _savePassword();

    [[nodiscard]] QString nickname() const { return _nickname; }
    [[nodiscard]] QString newEmail() const { return _newEmail; }
    [[nodiscard]] QString currentPassword() const { return _currentPassword; }
    [[nodiscard]] QString newPassword() const { return _newPassword; }
    [[nodiscard]] QString confirmPassword() const { return _confirmPassword; }
    void setNickname(const QString &value);
    void setNewEmail(const QString &value);
    void setCurrentPassword(const QString &value);
    void setNewPassword(const QString &value);
    void setConfirmPassword(const QString &value);

    [[nodiscard]] bool savingNickname() const { return _savingNickname; }
    [[nodiscard]] bool savingEmail() const { return _savingEmail; }
    [[nodiscard]] bool savingPassword() const { return _savingPassword; }
    [[nodiscard]] bool passwordMismatch() const { return _passwordMismatch; }
    [[nodiscard]] bool currentPasswordHidden() const { return _currentPasswordHidden; }
    [[nodiscard]] bool newPasswordHidden() const { return _newPasswordHidden; }
    [[nodiscard]] bool confirmPasswordHidden() const { return _confirmPasswordHidden; }
    [[nodiscard]] QString currentEmail() const { return _currentEmail; }
    [[nodiscard]] QString notice() const;
    [[nodiscard]] bool unavailable() const { return _failure.has_value(); }
    [[nodiscard]] QString unavailableText() const;

Q_SIGNALS:
    void nicknameChanged();
    void newEmailChanged();
    void currentPasswordChanged();
    void newPasswordChanged();
    void confirmPasswordChanged();
    void passwordMismatchChanged();
    void savingChanged();
    void hidingChanged();
    void currentEmailChanged();
    void noticeChanged();
    void unavailableChanged();

private:
    void setSaving(bool &flag, bool value);
    void setNoticeKey(const QString &key);
    // A change's answer as a message: `successKey` when done, else why not.
    void report(const ConsoleChange &result, const QString &successKey);
    void readCurrentEmail();
    void setFailure(std::optional<ConsoleReadFailure> failure);

    bool _autoStart = true;
    bool _started = false;
    QString _nickname;
    QString _newEmail;
    QString _currentPassword;
    QString _newPassword;
    QString _confirmPassword;
    bool _savingNickname = false;
    bool _savingEmail = false;
    bool _savingPassword = false;
    bool _passwordMismatch = false;
    void setPasswordMismatch(bool mismatch);
    bool _currentPasswordHidden = true;
    bool _newPasswordHidden = true;
    bool _confirmPasswordHidden = true;
    QString _currentEmail = QStringLiteral("—");
    QString _noticeKey;
    bool _emailPending = false;
    std::optional<ConsoleReadFailure> _failure;
    bool _reloading = false;
    bool _reloadAgain = false;
    QString _pendingAddress;
};
