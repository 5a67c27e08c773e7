#pragma once

#include "screens/screen_guard.h"

#include <QDateTime>
#include <QQmlParserStatus>
#include <QTimeZone>
#include <QVariant>
#include <QVariantMap>
#include <QCoroTask>

#include <optional>

// The console's overview: whether the account has an active membership, which plan, until
// when, and how many devices it uses against the plan's limit. Loads once when created.
class OverviewSectionState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Active exactly when a subscription record is present.
    Q_PROPERTY(bool active READ active NOTIFY dataChanged)
    Q_PROPERTY(QString planTitle READ planTitle NOTIFY dataChanged)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY dataChanged)
    Q_PROPERTY(bool daysLeftShown READ daysLeftShown NOTIFY dataChanged)
    Q_PROPERTY(QString daysLeftText READ daysLeftText NOTIFY dataChanged)
    Q_PROPERTY(bool daysLeftWarning READ daysLeftWarning NOTIFY dataChanged)
    Q_PROPERTY(QString usageText READ usageText NOTIFY dataChanged)
    Q_PROPERTY(bool usageDanger READ usageDanger NOTIFY dataChanged)
    // Empty when no notice is shown.
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY dataChanged)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY dataChanged)
    // 0: no limit known.
    Q_PROPERTY(int deviceLimit READ deviceLimit NOTIFY dataChanged)
    Q_DISABLE_COPY_MOVE(OverviewSectionState)

public:
    explicit OverviewSectionState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Loads once; later calls do nothing (the shell re-creates the section to load again).
    Q_INVOKABLE void start();
    QCoro::Task<void> _load();

    // What a load brought: the subscription (none without one), the reason for none, the
    // device count. Clears the loading flag.
    void show(const std::optional<QVariantMap> &subscription, const std::optional<QString> &reason, int deviceCount);

    // --- pure rules ----------------------------------------------------------------------------
    [[nodiscard]] static int _limitForPlan(const std::optional<QVariantMap> &subscription);
    // Whole days from now to the expiry, truncated towards zero; none for a text that is not a date.
    [[nodiscard]] static std::optional<int> _daysUntil(const QString &text,
                                                       const QDateTime &now = QDateTime::currentDateTimeUtc());
    // "2025/3/7" in the given zone; an unparsable text unchanged.
    [[nodiscard]] static QString _formatDate(const QString &text, const QTimeZone &zone = QTimeZone::systemTimeZone());
    [[nodiscard]] static QString _planTitle(const std::optional<QVariantMap> &subscription);
    // "3" without a known limit, else "3 / 5".
    [[nodiscard]] static QString _usageText(int count, int limit);
    [[nodiscard]] static bool _usageDanger(int count, int limit) { return limit > 0 && count > limit; }
    // The string key of the notice for an inactive account; none for an active one or no reason.
    [[nodiscard]] static std::optional<QString> _reasonKey(bool active, const std::optional<QString> &reason);
    // The days-left value: a count above 0, "expires today" otherwise.
    [[nodiscard]] static QString _daysLeftText(int days);

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool active() const { return _subscription.has_value(); }
    [[nodiscard]] QString planTitle() const { return _planTitle(_subscription); }
    [[nodiscard]] QString expiryText() const;
    [[nodiscard]] bool daysLeftShown() const { return daysLeft().has_value(); }
    [[nodiscard]] QString daysLeftText() const;
    [[nodiscard]] bool daysLeftWarning() const;
    [[nodiscard]] QString usageText() const { return _usageText(_deviceCount, _deviceLimit); }
    [[nodiscard]] bool usageDanger() const { return _usageDanger(_deviceCount, _deviceLimit); }
    [[nodiscard]] QString reasonText() const;
    [[nodiscard]] int deviceCount() const { return _deviceCount; }
    [[nodiscard]] int deviceLimit() const { return _deviceLimit; }

Q_SIGNALS:
    void loadingChanged();
    void dataChanged();

private:
    // The expiry text, when the subscription has one as text.
    [[nodiscard]] std::optional<QString> expiresAt() const;
    // Days left of an active subscription with a readable expiry.
    [[nodiscard]] std::optional<int> daysLeft() const;

    bool _autoStart = true;
    bool _started = false;
    bool _loading = true;
    std::optional<QVariantMap> _subscription;
    std::optional<QString> _reason;
    int _deviceCount = 0;
    int _deviceLimit = 0;
};
