#pragma once

#include <QString>
#include <QVariantMap>
#include <QCoroTask>

#include <optional>

// The account console's view of the backend apart from plans and subscriptions: who is signed
// in, devices, paged orders, and changes to the account. Every operation answers a record and
// never throws; callers look at "reason", "ok" and "message".
class ConsoleService final {
public:
    ConsoleService() = delete;

    static constexpr int pageSize = 20;

    // Read afresh from the current session each time.
    [[nodiscard]] static std::optional<QString> nickname();
    [[nodiscard]] static std::optional<QString> email();
    [[nodiscard]] static std::optional<QString> _userId();

    // {"devices": [rows], "reason"?: "no_backend" | "not_signed_in" | "query_failed", "message"?}
    static QCoro::Task<QVariantMap> listDevices();
    // {"orders": [at most 20 rows], "total": int, "reason"?, "message"?}; offset = page index * 20
    static QCoro::Task<QVariantMap> listOrders(int offset);
    // {"ok": bool, "message"? (when not ok)}; changeEmail also gives "pending": true on success.
    static QCoro::Task<QVariantMap> removeDevice(QString deviceId);
    static QCoro::Task<QVariantMap> changePassword(QString currentPassword, QString newPassword);
    static QCoro::Task<QVariantMap> changeEmail(QString address);
    static QCoro::Task<QVariantMap> updateNickname(QString name);
    // Local sign-out; never fails.
    static QCoro::Task<void> signOut();

    // Forgets the resolved backend reference.
    static void resetForTesting();
};
