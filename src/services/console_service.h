#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QCoroTask>

#include <functional>
#include <optional>

// Why a read of the console brought nothing to show. `detail` is for the log only.
enum class ConsoleReadFailure {
    noBackend,     // the program has no backend client
    notSignedIn,   // no session to ask with
    unreachable,   // no answer came (refused, dropped, timed out)
    serviceFailed, // an answer came, but not the rows (an error status, an unreadable body)
};
struct ConsoleReadError {
    ConsoleReadFailure kind = ConsoleReadFailure::serviceFailed;
    QString detail;
};

// Why a change of the console was not made. `message` is the authentication service's own
// words for `refused` (fit to show); for every other kind an English text for the log.
namespace ConsoleChangeFailures {
Q_NAMESPACE

enum class ConsoleChangeFailure {
    noBackend,
    notSignedIn,
    passwordTooShort,
    passwordUnchanged,
    currentPasswordIncorrect,
    currentPasswordUnverified,
    invalidEmail,
    sameEmail,
    nicknameEmpty,
    nicknameTooLong,
    refused,       // the service said no, in its own words
    unreachable,   // nothing was changed: no answer came
    serviceFailed, // nothing was changed: the service failed
};
Q_ENUM_NS(ConsoleChangeFailure)
} // namespace ConsoleChangeFailures

using ConsoleChangeFailure = ConsoleChangeFailures::ConsoleChangeFailure;

struct ConsoleChangeError {
    ConsoleChangeFailure kind = ConsoleChangeFailure::serviceFailed;
    QString message;
};
struct ConsoleChange {
    std::optional<ConsoleChangeError> failure; // none: done
    [[nodiscard]] bool ok() const { return !failure; }
};

// One registered device; texts are trimmed where the backend may pad them.
struct ConsoleDevice {
    QString id;       // empty: the backend gave none
    QString deviceId; // the device's identity; a secret: never logged or shown whole
    QString name;     // empty: unnamed
    QString deviceType;
    QString ipAddress;
    bool active = false; // only the boolean true counts
    // As stored (ISO-8601, or whatever the row held); none when absent.
    std::optional<QString> lastConnectedAt;
    std::optional<QString> createdAt;

    friend bool operator==(const ConsoleDevice &, const ConsoleDevice &) = default;
};
struct ConsoleDevices {
    QList<ConsoleDevice> devices;            // newest connection first
    std::optional<ConsoleReadError> failure; // set: the list is unknown, not empty
};

struct ConsoleOrder {
    QString planName;  // empty: unnamed
    double amount = 0; // an unreadable amount is 0
    QString currency = QStringLiteral("CNY");
    QString paymentMethod;
    QString status;     // empty: absent
    QString createdAt;  // as stored; empty: absent
    QString outTradeNo; // the payment's reference; may be empty

    friend bool operator==(const ConsoleOrder &, const ConsoleOrder &) = default;
};
struct ConsoleOrderPage {
    QList<ConsoleOrder> orders; // at most 20, newest first
    int total = 0;              // the account's orders; offset + rows when the count failed
    std::optional<ConsoleReadError> failure;
};

// What the account may use now, as the overview tells it.
struct ConsoleMembership {
    enum class Kind {
        paid,          // an active subscription
        freeTime,      // the free time every new account gets, still running
        freeTimeEnded, // that free time is over and no plan followed
        lapsed,        // the last subscription has run out
        unverified,    // a paid subscription without an expiry on record
        none,          // nothing at all
    };
    Kind kind = Kind::none;
    QString planName;                 // paid, lapsed: the plan's name when known
    std::optional<QString> expiresAt; // paid, free time: its end; lapsed, ended: when it ended
    int maxDevices = 0;               // 0: no limit known
};
struct ConsoleMembershipRead {
    ConsoleMembership membership;
    std::optional<ConsoleReadError> failure; // set: the state is unknown
};

// The account console's view of the backend: who is signed in, devices, paged orders, what the
// account may use, and changes to the account. Every call answers a typed result and never
// throws; a failure is a failure of its own kind, never an empty list.
class ConsoleService final {
public:
    ConsoleService() = delete;

    static constexpr int pageSize = 20;

    // Read afresh from the current session each time.
    [[nodiscard]] static std::optional<QString> nickname();
    [[nodiscard]] static std::optional<QString> email();
    [[nodiscard]] static std::optional<QString> _userId();

    static QCoro::Task<ConsoleDevices> listDevices();
    // offset = page index * 20
    static QCoro::Task<ConsoleOrderPage> listOrders(int offset);
    static QCoro::Task<ConsoleMembershipRead> membership();
    static QCoro::Task<ConsoleChange> removeDevice(QString deviceId);
    static QCoro::Task<ConsoleChange> changePassword(QString currentPassword, QString newPassword);
    // Done means a confirmation was sent; the address changes once its link is followed.
    static QCoro::Task<ConsoleChange> changeEmail(QString address);
    static QCoro::Task<ConsoleChange> updateNickname(QString name);
    // Asks the backend for the user as it is now (a confirmed address change shows up only
    // then); the session's user follows. Never throws.
    static QCoro::Task<std::optional<ConsoleReadError>> reloadUser();
    // Calls `changed` (in `context`'s thread, while it lives) whenever the session's user may
    // have changed: sign-in, sign-out, refresh, update. False without a backend client.
    static bool watchUser(QObject *context, std::function<void()> changed);
    // Local sign-out; never fails.
    static QCoro::Task<void> signOut();

    // --- reading rows ----------------------------------------------------------------------
    [[nodiscard]] static ConsoleDevice deviceOf(const QVariantMap &row);
    [[nodiscard]] static ConsoleOrder orderOf(const QVariantMap &row);
    [[nodiscard]] static ConsoleReadFailure readFailureOf(const std::exception &e);
    // An ISO-8601 time as the backend writes it, in UTC; none for anything else.
    [[nodiscard]] static std::optional<QDateTime> timeOf(const QString &text);

    // Forgets the resolved backend reference.
    static void resetForTesting();
};
