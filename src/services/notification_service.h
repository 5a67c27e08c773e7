#pragma once

#include <QString>
#include <QCoroTask>

// The system notices that tell the user the VPN connected or disconnected. Set up once at
// start-up; a system where notices cannot be set up simply gets none. Never fails.
class NotificationService final {
public:
    NotificationService() = delete;

    // Completes normally also when the facility fails; it then stays uninitialised.
    static QCoro::Task<void> initialize();
    // Replaces this program's previous notice, so the user sees at most one of ours.
    static QCoro::Task<void> showVpnNotification(QString title, QString body);

    [[nodiscard]] static bool isInitialized();
    // Forgets the facility so a test can initialise again on another bus.
    static void resetForTesting();
};
