#pragma once

#include "screens/screen_guard.h"

#include <QCoroTask>

// The sign-in screen's fields and its two actions: sign in, and ask for a reset e-mail.
class LoginScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged FINAL)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged FINAL)
    Q_PROPERTY(bool resetRunning READ resetRunning NOTIFY resetRunningChanged FINAL)
    // The address a sign-in was refused for because it is not confirmed yet; empty otherwise.
    // While it is set the screen offers to send the confirmation e-mail again.
    Q_PROPERTY(QString unconfirmedAddress READ unconfirmedAddress NOTIFY unconfirmedAddressChanged FINAL)
    Q_PROPERTY(bool resending READ resending NOTIFY resendingChanged FINAL)
    Q_DISABLE_COPY_MOVE(LoginScreenState)

public:
    explicit LoginScreenState(QObject *parent = nullptr)
        : ScreenState(parent)
    {}

    [[nodiscard]] QString email() const { return _email; }
    void setEmail(const QString &email);
    [[nodiscard]] QString password() const { return _password; }
    void setPassword(const QString &password);
    [[nodiscard]] bool resetRunning() const { return _resetRunning; }
    [[nodiscard]] QString unconfirmedAddress() const { return _unconfirmedAddress; }
    [[nodiscard]] bool resending() const { return _resending; }

    // The button: runs signInFlow without waiting. It has no busy state by design.
    Q_INVOKABLE void signIn();
    // The reset link: ignored while a reset runs.
    Q_INVOKABLE void requestReset();
    // Sends the confirmation e-mail of `unconfirmedAddress` again; ignored while one is sent.
    Q_INVOKABLE void resendConfirmation();

    QCoro::Task<void> signInFlow();
    QCoro::Task<void> resetFlow();
    QCoro::Task<void> resendFlow();

Q_SIGNALS:
    void emailChanged();
    void passwordChanged();
    void resetRunningChanged();
    void unconfirmedAddressChanged();
    void resendingChanged();
    // A session was opened: the connect screen goes on top.
    void signedIn();

private:
    void setResetRunning(bool running);
    void setUnconfirmedAddress(const QString &address);
    void setResending(bool resending);

    QString _email;
    QString _password;
    bool _resetRunning = false;
    QString _unconfirmedAddress;
    bool _resending = false;
};
