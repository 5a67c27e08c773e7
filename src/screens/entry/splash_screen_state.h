#pragma once

#include "screens/screen_guard.h"

#include <QCoroTask>

#include <chrono>

// Decides where a user starts: once the backend client is open, wait a moment for the mark to
// be seen, ask whether a session is stored, and tell whether the user is signed in; QML picks
// the screen that replaces the splash.
class SplashScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY decided FINAL)
    Q_DISABLE_COPY_MOVE(SplashScreenState)

public:
    static constexpr std::chrono::milliseconds pause{800};

    explicit SplashScreenState(QObject *parent = nullptr)
        : ScreenState(parent)
    {}

    // Whether a stored session was found; false until decided.
    [[nodiscard]] bool signedIn() const { return _signedIn; }

    // Starts the check (once).
    Q_INVOKABLE void begin();
    QCoro::Task<void> checkLogin();

Q_SIGNALS:
    void decided(bool signedIn);

private:
    bool _begun = false;
    bool _signedIn = false;
};
