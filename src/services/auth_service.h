#pragma once

#include <QString>
#include <QVariantMap>
#include <QCoroTask>

#include <optional>

// The screens' way to the backend's authentication. Answers records, never throws:
//   login:    {"token"} | {"message"}
//   register: {"token"} | {"needsEmailConfirmation": true, "email"} | {"message"}
//   resendConfirmation, resetPassword: {"ok": true} | {"message"}
class AuthService final {
public:
    AuthService() = delete;

    static QCoro::Task<bool> isLoggedIn();
    static QCoro::Task<QVariantMap> login(QString email, QString password);
    static QCoro::Task<QVariantMap> registerAccount(QString email, QString name, QString password);
    static QCoro::Task<QVariantMap> resendConfirmation(QString email);
    static QCoro::Task<QVariantMap> resetPassword(QString email);
    // Never fails.
    static QCoro::Task<void> logout();

    [[nodiscard]] static std::optional<QString> currentUserEmail();
    // The "name" entry of the user metadata when it is text.
    [[nodiscard]] static std::optional<QString> currentUserName();

    // Tests: resolve the backend client again at the next use.
    static void resetForTesting();
};
