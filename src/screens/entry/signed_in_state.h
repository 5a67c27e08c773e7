#pragma once

#include "screens/screen_guard.h"

#include <QCoroTask>

// Who is signed in, for the page shown in place of the connect screen while that screen is not
// part of the build; and the way out of it.
class SignedInState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY signingOutChanged)
    Q_DISABLE_COPY_MOVE(SignedInState)

public:
    explicit SignedInState(QObject *parent = nullptr);

    [[nodiscard]] QString displayName() const { return _name; }
    [[nodiscard]] QString email() const { return _email; }
    [[nodiscard]] bool signingOut() const { return _signingOut; }

    Q_INVOKABLE void signOut();
    QCoro::Task<void> signOutFlow();

Q_SIGNALS:
    void signingOutChanged();
    void signedOut();

private:
    QString _name;
    QString _email;
    bool _signingOut = false;
};
