#pragma once

#include "screens/screen_guard.h"

#include <QCoroTask>

#include <chrono>

// Decides where a user starts: once the backend client is open, wait a moment for the mark to
// be seen, ask whether a session is stored, and name the screen that replaces the splash.
class SplashScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString destination READ destination NOTIFY decided)
    Q_DISABLE_COPY_MOVE(SplashScreenState)

public:
    static constexpr std::chrono::milliseconds pause{800};

    explicit SplashScreenState(QObject *parent = nullptr)
        : ScreenState(parent)
    {}

    // "ConnectScreen" or "WelcomeScreen"; empty until decided.
    [[nodiscard]] QString destination() const { return _destination; }

    // Starts the check (once).
    Q_INVOKABLE void begin();
    QCoro::Task<void> checkLogin();

Q_SIGNALS:
    void decided(const QString &destination);

private:
    bool _begun = false;
    QString _destination;
};
