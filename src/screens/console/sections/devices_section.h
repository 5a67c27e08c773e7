#pragma once

#include "screens/console/sections/device_list_model.h"
#include "screens/screen_guard.h"
#include "services/console_service.h"

#include <QQmlParserStatus>
#include <QTimeZone>

#include <optional>
#include <QCoroTask>

// The console's devices section: the account's registered devices, and the removal of one
// after the user has confirmed it (the QML asks; this removes).
class DevicesSectionState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart FINAL)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged FINAL)
    Q_PROPERTY(DeviceListModel *devices READ devices CONSTANT FINAL)
    // "3 registered", also for none.
    Q_PROPERTY(QString countLabel READ countLabel NOTIFY rowsChanged FINAL)
    Q_PROPERTY(EmptyKind emptyKind READ emptyKind NOTIFY rowsChanged FINAL)
    // Why the list could not be read, in the interface language; empty when it was.
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY rowsChanged FINAL)
    // The id of the device being removed; empty when none is.
    Q_PROPERTY(QString removingId READ removingId NOTIFY removingIdChanged FINAL)
    Q_DISABLE_COPY_MOVE(DevicesSectionState)

public:
    // What the card shows instead of rows: nothing, none registered, or the list is unknown.
    enum class EmptyKind { none, noDevices, unavailable };
    Q_ENUM(EmptyKind)
    enum class PlatformIcon { iphone, android, mac, windows, laptop, other };
    Q_ENUM(PlatformIcon)

    explicit DevicesSectionState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Loads once; a fresh list means a fresh state.
    Q_INVOKABLE void start();
    // Loads again after a failed load (the unavailable state's button).
    Q_INVOKABLE void retry();
    // The confirmation text for the row's device.
    Q_INVOKABLE QString removalBody(int row) const;
    // After the user said yes: removes the row's device (a row without an id: nothing).
    Q_INVOKABLE void remove(int row);

    QCoro::Task<void> _load();
    QCoro::Task<void> _remove(QString id);

    // What a load brought.
    void show(const ConsoleDevices &result);
    void setLoading(bool loading);
    void setRemovingId(const QString &id);

    // --- pure parts ----------------------------------------------------------------------------
    // The trimmed "name"; the unknown-device text when there is none.
    [[nodiscard]] static QString _deviceName(const ConsoleDevice &device);
    // "device_type" with its first character in upper case.
    [[nodiscard]] static QString _platformLabel(const QString &deviceType);
    [[nodiscard]] static PlatformIcon _platformIcon(const QString &deviceType);
    [[nodiscard]] static QString iconName(PlatformIcon icon);
    // "2025/3/7 09:05" in the given zone; an unparsable text unchanged.
    [[nodiscard]] static QString _formatDateTime(const QString &text,
                                                 const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Platform and address, then when it was last seen.
    // The meta line's two halves: platform and address, and when it was last seen.
    [[nodiscard]] static std::pair<QString, QString> _metaParts(const ConsoleDevice &device,
                                                                const QTimeZone &zone = QTimeZone::systemTimeZone());
    [[nodiscard]] static QString _metaLine(const ConsoleDevice &device,
                                           const QTimeZone &zone = QTimeZone::systemTimeZone());
    [[nodiscard]] static DeviceRow rowOf(const ConsoleDevice &device);

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] DeviceListModel *devices() { return &_rows; }
    [[nodiscard]] QString countLabel() const;
    [[nodiscard]] EmptyKind emptyKind() const;
    [[nodiscard]] QString unavailableText() const;
    [[nodiscard]] QString removingId() const { return _removingId; }

Q_SIGNALS:
    void loadingChanged();
    void rowsChanged();
    void removingIdChanged();
    // A device was removed; the console builds the section anew.
    void removed();

private:
    void rebuildRows();

    bool _autoStart = true;
    bool _started = false;
    bool _loading = true;
    QList<ConsoleDevice> _devices;
    std::optional<ConsoleReadFailure> _failure;
    DeviceListModel _rows;
    QString _removingId;
};
