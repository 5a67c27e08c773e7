#pragma once

#include "screens/console/sections/device_list_model.h"
#include "screens/screen_guard.h"

#include <QQmlParserStatus>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <QCoroTask>

// The console's devices section: the account's registered devices, and the removal of one
// after the user has confirmed it (the QML asks; this removes).
class DevicesSectionState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(DeviceListModel *devices READ devices CONSTANT)
    // "3 registered", also for none.
    Q_PROPERTY(QString countLabel READ countLabel NOTIFY rowsChanged)
    Q_PROPERTY(EmptyKind emptyKind READ emptyKind NOTIFY rowsChanged)
    // The id of the device being removed; empty when none is.
    Q_PROPERTY(QString removingId READ removingId NOTIFY removingIdChanged)
    Q_DISABLE_COPY_MOVE(DevicesSectionState)

public:
    // What the card shows instead of rows.
    enum class EmptyKind { none, noDevices, unavailable };
    Q_ENUM(EmptyKind)
    enum class PlatformIcon { iphone, android, mac, windows, laptop, other };
    Q_ENUM(PlatformIcon)

    explicit DevicesSectionState(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Loads once; a fresh list means a fresh state.
    Q_INVOKABLE void start();
    // The confirmation text for the row's device.
    Q_INVOKABLE QString removalBody(int row) const;
    // After the user said yes: removes the row's device (a row without an id: nothing).
    Q_INVOKABLE void remove(int row);

    QCoro::Task<void> _load();
    QCoro::Task<void> _remove(QString id);

    // What a load brought: the record of ConsoleService::listDevices.
    void show(const QVariantMap &record);
    void setLoading(bool loading);
    void setRemovingId(const QString &id);

    // --- pure parts ----------------------------------------------------------------------------
    // The trimmed "name"; the unknown-device text when there is none.
    [[nodiscard]] static QString _deviceName(const QVariantMap &row);
    // "device_type" with its first character in upper case.
    [[nodiscard]] static QString _platformLabel(const QVariant &deviceType);
    [[nodiscard]] static PlatformIcon _platformIcon(const QVariant &deviceType);
    [[nodiscard]] static QString iconName(PlatformIcon icon);
    // "2025/3/7 09:05" in the given zone; an unparsable text unchanged.
    [[nodiscard]] static QString _formatDateTime(const QString &text,
                                                 const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Platform and address, then when it was last seen.
    [[nodiscard]] static QString _metaLine(const QVariantMap &row, const QTimeZone &zone = QTimeZone::systemTimeZone());
    // Only the boolean true.
    [[nodiscard]] static bool _isActive(const QVariant &value);
    // The empty state of an empty list after a load with this reason.
    [[nodiscard]] static EmptyKind _emptyKind(const QVariant &reason);
    [[nodiscard]] static DeviceRow rowOf(const QVariantMap &row);

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] DeviceListModel *devices() { return &_rows; }
    [[nodiscard]] QString countLabel() const;
    [[nodiscard]] EmptyKind emptyKind() const;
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
    QVariantList _devices;
    QVariant _reason;
    DeviceListModel _rows;
    QString _removingId;
};
