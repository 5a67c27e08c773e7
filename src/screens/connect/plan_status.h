#pragma once

#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QCoroTask>

#include <optional>

class AppLocalizations;

// A warning that the free time ends within a day, or has ended.
class ExpiryWarning {
    Q_GADGET
    QML_VALUE_TYPE(expiryWarning)
    Q_PROPERTY(bool ended READ ended FINAL)
    Q_PROPERTY(int hoursLeft MEMBER hoursLeft FINAL)

public:
    enum class Urgency { soon, ended };
    Urgency urgency = Urgency::soon;
    int hoursLeft = 0;

    [[nodiscard]] bool ended() const { return urgency == Urgency::ended; }
    friend bool operator==(const ExpiryWarning &, const ExpiryWarning &) = default;
};

// The account's plan as the client reads it: the subscription or the free time, what the
// backend will let it use, and the warning before free time runs out. Knows no screen, so any
// screen that shows the plan can hold one.
class PlanStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("held by a screen state")
    Q_PROPERTY(QString userName READ userName NOTIFY changed FINAL)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY changed FINAL)
    // The drawer's header line: the name, else the e-mail address, else the fallback text.
    Q_PROPERTY(QString drawerUserName READ drawerUserName NOTIFY changed FINAL)
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY changed FINAL)
    Q_PROPERTY(bool hasEntitlement READ hasEntitlement NOTIFY changed FINAL)
    Q_PROPERTY(Access access READ access NOTIFY changed FINAL)
    Q_PROPERTY(bool hasExpiryWarning READ hasExpiryWarning NOTIFY changed FINAL)
    // Meaningful only while hasExpiryWarning.
    Q_PROPERTY(ExpiryWarning expiryWarning READ expiryWarningValue NOTIFY changed FINAL)
    Q_DISABLE_COPY_MOVE(PlanStatus)

public:
    // What the backend will let this account use: every server (paid), the free ones (free
    // time left, or over: then at most at a reduced rate), or none (neither plan nor free time).
    enum class Access { unknown, paid, free, freeEnded, none };
    Q_ENUM(Access)

    explicit PlanStatus(QObject *parent = nullptr);

    // Reads the plan again (after a screen that can change it closes).
    Q_INVOKABLE void reload();
    // Awaitable for tests; `loaded` follows unless the holder went away meanwhile.
    QCoro::Task<void> _load();

    // Without a reachable service a missing answer says nothing about the account.
    void setServiceReachable(bool reachable) { _serviceReachable = reachable; }

    [[nodiscard]] static QString _freeTimeLabel(const AppLocalizations &strings, const QDateTime &expiry,
                                                const QDateTime &now = QDateTime::currentDateTimeUtc());
    [[nodiscard]] static std::optional<ExpiryWarning>
    _warningFor(const std::optional<QDateTime> &expiry, const QDateTime &now = QDateTime::currentDateTimeUtc());

    [[nodiscard]] QString userName() const { return _userName.value_or(QString()); }
    [[nodiscard]] QString userEmail() const { return _userEmail.value_or(QString()); }
    [[nodiscard]] QString drawerUserName() const;
    [[nodiscard]] QString planLabel() const;
    [[nodiscard]] bool hasEntitlement() const { return _hasEntitlement; }
    [[nodiscard]] Access access() const;
    [[nodiscard]] const std::optional<ExpiryWarning> &expiryWarning() const { return _expiryWarning; }
    [[nodiscard]] bool hasExpiryWarning() const { return _expiryWarning.has_value(); }
    [[nodiscard]] ExpiryWarning expiryWarningValue() const { return _expiryWarning.value_or(ExpiryWarning()); }

Q_SIGNALS:
    void changed();
    // A load has finished (also when it failed): what depends on the access is renewed.
    void loaded();

private:
    // What the plan line says; kept as its source so that it follows a language switch.
    struct PlanText {
        enum class Kind { pending, planName, noPlan, freeTime } kind = Kind::pending;
        QString planName;
        QDateTime expiry;
    };

    bool _serviceReachable = true;
    std::optional<QString> _userName;
    std::optional<QString> _userEmail;
    PlanText _plan;
    // What the account may use, from the last load (free time runs out by itself).
    enum class Grant { unknown, paid, freeTime, none } _grant = Grant::unknown;
    bool _hasEntitlement = false;
    std::optional<ExpiryWarning> _expiryWarning;
};
