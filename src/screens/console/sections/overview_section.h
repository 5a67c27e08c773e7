#pragma once

#include "screens/screen_guard.h"
#include "services/console_service.h"

#include <QDateTime>
#include <QQmlParserStatus>
#include <QTimeZone>
#include <QCoroTask>

#include <optional>

// The console's overview: what the account may use now (a plan, its free time, or nothing, and
// when that ended), until when, and how many devices it uses against the limit. Loads once when
// created, and again on request after a failed load.
class OverviewSectionState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart FINAL)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    // A plan or free time in force.
    Q_PROPERTY(bool active READ active NOTIFY dataChanged FINAL)
    // A plan in force (free time is active but not paid).
    Q_PROPERTY(bool paid READ paid NOTIFY dataChanged FINAL)
    // The state could not be read: nothing below is known.
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY dataChanged FINAL)
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY dataChanged FINAL)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY dataChanged FINAL)
    // "Expires", or "Ended" for what is over.
    Q_PROPERTY(QString expiryLabel READ expiryLabel NOTIFY dataChanged FINAL)
    Q_PROPERTY(QString planTitle READ planTitle NOTIFY dataChanged FINAL)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY dataChanged FINAL)
    Q_PROPERTY(bool daysLeftShown READ daysLeftShown NOTIFY dataChanged FINAL)
    Q_PROPERTY(QString daysLeftText READ daysLeftText NOTIFY dataChanged FINAL)
    Q_PROPERTY(bool daysLeftWarning READ daysLeftWarning NOTIFY dataChanged FINAL)
    Q_PROPERTY(QString usageText READ usageText NOTIFY dataChanged FINAL)
    Q_PROPERTY(bool usageDanger READ usageDanger NOTIFY dataChanged FINAL)
    // Empty when no notice is shown.
    Q_PROPERTY(QString reasonText READ reasonText NOTIFY dataChanged FINAL)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY dataChanged FINAL)
    // 0: no limit known.
    Q_PROPERTY(int deviceLimit READ deviceLimit NOTIFY dataChanged FINAL)
    Q_DISABLE_COPY_MOVE(OverviewSectionState)

public:
    explicit OverviewSectionState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Loads once; later calls do nothing (the shell re-creates the section to load again).
    Q_INVOKABLE void start();
    // Loads again after a failed load (the unavailable state's button).
    Q_INVOKABLE void retry();
    QCoro::Task<void> _load();

    // What a load brought: the membership and the device count (none: the list was unread).
    // Clears the loading flag.
    void show(const ConsoleMembershipRead &read, std::optional<int> deviceCount);

    // --- pure rules ----------------------------------------------------------------------------
    // Whole days from now to the expiry, truncated towards zero; none for a text that is not a date.
    [[nodiscard]] static std::optional<int> _daysUntil(const QString &text,
                                                       const QDateTime &now = QDateTime::currentDateTimeUtc());
    // "2025/3/7" in the given zone; an unparsable text unchanged.
    [[nodiscard]] static QString _formatDate(const QString &text, const QTimeZone &zone = QTimeZone::systemTimeZone());
    [[nodiscard]] static QString _planTitle(const ConsoleMembership &membership);
    // "3" without a known limit, else "3 / 5".
    [[nodiscard]] static QString _usageText(int count, int limit);
    [[nodiscard]] static bool _usageDanger(int count, int limit) { return limit > 0 && count > limit; }
    // The notice under the fields: why nothing is in force, with the date it ended; empty while
    // something is.
    [[nodiscard]] static QString _reasonText(const ConsoleMembership &membership,
                                             const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The days-left value: a count above 0, "expires today" otherwise.
    [[nodiscard]] static QString _daysLeftText(int days);

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool active() const;
    [[nodiscard]] bool paid() const;
    [[nodiscard]] bool unavailable() const { return _failure.has_value(); }
    [[nodiscard]] QString unavailableText() const;
    [[nodiscard]] QString statusLabel() const;
    [[nodiscard]] QString expiryLabel() const;
    [[nodiscard]] QString planTitle() const { return _planTitle(_membership); }
    [[nodiscard]] QString expiryText() const;
    [[nodiscard]] bool daysLeftShown() const { return daysLeft().has_value(); }
    [[nodiscard]] QString daysLeftText() const;
    [[nodiscard]] bool daysLeftWarning() const;
    [[nodiscard]] QString usageText() const;
    [[nodiscard]] bool usageDanger() const { return _usageDanger(deviceCount(), deviceLimit()); }
    [[nodiscard]] QString reasonText() const;
    [[nodiscard]] int deviceCount() const { return _deviceCount.value_or(0); }
    // What is no longer in force sets no limit.
    [[nodiscard]] int deviceLimit() const { return active() ? _membership.maxDevices : 0; }

Q_SIGNALS:
    void loadingChanged();
    void dataChanged();

private:
    // Days left of what is in force, with a readable end.
    [[nodiscard]] std::optional<int> daysLeft() const;

    bool _autoStart = true;
    bool _started = false;
    bool _loading = true;
    ConsoleMembership _membership;
    std::optional<ConsoleReadFailure> _failure;
    std::optional<int> _deviceCount;
};
