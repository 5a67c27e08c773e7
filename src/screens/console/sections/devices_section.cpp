/*
 * Loads the account's devices once and keeps the raw records beside the finished rows, so a
 * language switch can compose the texts again without another request. A load passes through
 * `show` into `rebuildRows`, which turns each record into a row with the static helpers and hands
 * the list to the model. Removal goes by id and, on success, takes the device out of both the
 * records and the model. The count label and the empty state are computed from the model when read
 * and announced by `rowsChanged`.
 */
#include "screens/console/sections/devices_section.h"

#include "backend/row_values.h"
#include "core/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "services/console_service.h"

namespace {

const QString kId = QStringLiteral("id");

// Used both to fill a row and to find its record again on removal, so the two sides compare the
// same text form. An absent id becomes an empty string, which `remove` refuses.
QString idOf(const QVariant &row)
{
    const QVariant id = row.toMap().value(kId);
    return RowValues::isAbsent(id) ? QString() : RowValues::text(id);
}

} // namespace

DevicesSectionState::DevicesSectionState(QObject *parent)
    : ScreenState(parent)
{
    // The rows' texts are composed here, so they follow a language switch from here too.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &DevicesSectionState::rebuildRows);
}

void DevicesSectionState::componentComplete()
{
    if (_autoStart)
        start();
}

void DevicesSectionState::start()
{
    if (_started)
        return;
    // Set before the load begins, so a second `start` does nothing even while the first request is
    // running.
    _started = true;
    fireAndForget(_load(), "DevicesSection");
}

QCoro::Task<void> DevicesSectionState::_load()
{
    setLoading(true);
    // Created before the await; when it reports afterwards that the screen is no longer shown, the
    // coroutine leaves without touching a member.
    const ScreenGuard guard(this);
    const QVariantMap record = co_await ConsoleService::listDevices();
    if (!guard.stillShown())
        co_return;
    // The rows go in before loading ends, so a view reacting to `loadingChanged` already finds the
    // new list and reason.
    show(record);
    setLoading(false);
}

// A record without "devices" gives an empty list. The reason has to be stored before
// `rebuildRows`, whose signal makes `emptyKind` read it.
void DevicesSectionState::show(const QVariantMap &record)
{
    _devices = record.value(QStringLiteral("devices")).toList();
    _reason = record.value(QStringLiteral("reason"));
    rebuildRows();
}

void DevicesSectionState::rebuildRows()
{
    QList<DeviceRow> rows;
    rows.reserve(_devices.size());
    // `std::as_const` keeps the loop from detaching the shared list. Rows are appended in record
    // order.
    for (const QVariant &device : std::as_const(_devices))
        rows.append(rowOf(device.toMap()));
    _rows.setRows(std::move(rows));
    // The model's own `countChanged` doesn't reach `countLabel` and `emptyKind`, which listen to
    // this signal. It is sent even when the count is the same, since the label's language may have
    // changed.
    Q_EMIT rowsChanged();
}

void DevicesSectionState::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    Q_EMIT loadingChanged();
}

void DevicesSectionState::setRemovingId(const QString &id)
{
    if (_removingId == id)
        return;
    _removingId = id;
    Q_EMIT removingIdChanged();
}

QString DevicesSectionState::removalBody(int row) const
{
    // A row index from QML can be out of date or -1; the answer is then an empty text.
    if (row < 0 || row >= _rows.count())
        return {};
    return AppLocalizations::of().consoleRemoveDeviceBody(_rows.rows().at(row).name);
}

void DevicesSectionState::remove(int row)
{
    if (row < 0 || row >= _rows.count())
        return;
    // The id is read now because the row number may mean another device once the request has
    // finished.
    const QString id = _rows.rows().at(row).id;
    if (id.isEmpty())
        return;
    fireAndForget(_remove(id), "DevicesSection");
}

// `id` is taken by value so that it lives in the coroutine's frame; a reference would dangle after
// `remove` returns at the first suspension.
QCoro::Task<void> DevicesSectionState::_remove(QString id)
{
    // A second removal while one runs takes the spinner over.
    setRemovingId(id);
    const ScreenGuard guard(this);
    const QVariantMap result = co_await ConsoleService::removeDevice(id);
    if (!guard.stillShown())
        co_return;
    // An earlier removal finishing must not take the spinner off a later one.
    if (_removingId == id)
        setRemovingId(QString());
    // A failed removal leaves the records and rows as they were and only shows a message.
    if (result.value(QStringLiteral("ok")).toBool()) {
        // The raw record has to go as well, or the next language switch would rebuild the removed
        // row from it.
        _devices.removeIf([&id](const QVariant &device) { return idOf(device) == id; });
        _rows.removeId(id);
        Q_EMIT rowsChanged();
        say(text(QStringLiteral("consoleDeviceRemoved")));
        // Sent last, since the console replaces this section in answer to it; nothing of this
        // object is used afterwards.
        Q_EMIT removed();
        co_return;
    }
    const QString message = RowValues::text(result.value(QStringLiteral("message")));
    say(message.isEmpty() ? text(QStringLiteral("consoleGenericError")) : message, QStringLiteral("error"));
}

QString DevicesSectionState::countLabel() const
{
    return AppLocalizations::of().consoleDeviceCountLabel(_rows.count());
}

DevicesSectionState::EmptyKind DevicesSectionState::emptyKind() const
{
    // The reason counts only for an empty list. After the last row is removed, the reason of the
    // original load still decides.
    return _rows.count() > 0 ? EmptyKind::none : _emptyKind(_reason);
}

// --- what a row shows ------------------------------------------------------------------------

QString DevicesSectionState::_deviceName(const QVariantMap &row)
{
    // A name of spaces alone trims to nothing and gets the unknown-device text, which
    // `removalBody` then shows too.
    const QString name = RowValues::text(row.value(QStringLiteral("name"))).trimmed();
    return name.isEmpty() ? text(QStringLiteral("consoleUnknownDevice")) : name;
}

QString DevicesSectionState::_platformLabel(const QVariant &deviceType)
{
    QString label = RowValues::text(deviceType);
    // Guards the index into an empty label. Only the first character changes: "android" becomes
    // "Android", "iOS" becomes "IOS".
    if (!label.isEmpty())
        label[0] = label.at(0).toUpper();
    return label;
}

DevicesSectionState::PlatformIcon DevicesSectionState::_platformIcon(const QVariant &deviceType)
{
    // Order matters: "ipados" is an iPhone-style device before it is anything else.
    static const std::pair<QLatin1String, PlatformIcon> kinds[] = {
        {QLatin1String("ios"), PlatformIcon::iphone},      {QLatin1String("iphone"), PlatformIcon::iphone},
        {QLatin1String("ipad"), PlatformIcon::iphone},     {QLatin1String("android"), PlatformIcon::android},
        {QLatin1String("mac"), PlatformIcon::mac},         {QLatin1String("osx"), PlatformIcon::mac},
        {QLatin1String("windows"), PlatformIcon::windows}, {QLatin1String("linux"), PlatformIcon::laptop},
    };
    // Lower-cased to match the table, whose first contained part wins: "iPadOS" becomes "ipados",
    // which lacks "ios" but contains "ipad", so it gets the iphone icon. A type matching no part,
    // an empty one included, gets `other`.
    const QString type = RowValues::text(deviceType).toLower();
    for (const auto &[part, icon] : kinds)
        if (type.contains(part))
            return icon;
    return PlatformIcon::other;
}

QString DevicesSectionState::iconName(PlatformIcon icon)
{
    switch (icon) {
    case PlatformIcon::iphone:
        return QStringLiteral("phone_iphone");
    case PlatformIcon::android:
        return QStringLiteral("phone_android");
    case PlatformIcon::mac:
        return QStringLiteral("laptop_mac");
    case PlatformIcon::windows:
        return QStringLiteral("laptop_windows");
    case PlatformIcon::laptop:
        return QStringLiteral("laptop");
    case PlatformIcon::other:
        break;
    }
    // Reached for `other` and for a value outside the enum.
    return QStringLiteral("devices_other");
}

QString DevicesSectionState::_formatDateTime(const QString &text, const QTimeZone &zone)
{
    const std::optional<QDateTime> instant = RowValues::parseIsoDateTime(text);
    if (!instant)
        return text;
    // Converted before the date is taken, because the zone can move the day: 23:30 UTC on 7 March
    // is 00:30 on 8 March one hour further east.
    const QDateTime local = instant->toTimeZone(zone);
    const QDate date = local.date();
    // Month and day carry no leading zero, while "HH:mm" pads the time.
    return QStringLiteral("%1/%2/%3 %4")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(local.time().toString(QStringLiteral("HH:mm")));
}

QString DevicesSectionState::_metaLine(const QVariantMap &row, const QTimeZone &zone)
{
    // Two levels of joining: platform and address form one group with a narrow separator, and the
    // last-seen text follows after a wider one. Empty pieces are left out before joining, so no
    // separator is left dangling.
    QStringList first;
    const QString label = _platformLabel(row.value(QStringLiteral("device_type")));
    if (!label.isEmpty())
        first << label;
    const QString address = RowValues::text(row.value(QStringLiteral("ip_address")));
    if (!address.isEmpty())
        first << address;

    QStringList parts;
    if (!first.isEmpty())
        parts << first.join(QStringLiteral(" · "));
    QVariant seen = row.value(QStringLiteral("last_connected_at"));
    // A device that never connected shows its creation time instead; with neither value the
    // last-seen part is dropped.
    if (RowValues::isAbsent(seen))
        seen = row.value(QStringLiteral("created_at"));
    if (!RowValues::isAbsent(seen))
        parts << AppLocalizations::of().consoleLastSeen(_formatDateTime(RowValues::text(seen), zone));
    return parts.join(QStringLiteral("  ·  "));
}

bool DevicesSectionState::_isActive(const QVariant &value)
{
    // The type is checked first because `toBool` would also accept the number 1 or the text
    // "true".
    return value.typeId() == QMetaType::Bool && value.toBool();
}

DevicesSectionState::EmptyKind DevicesSectionState::_emptyKind(const QVariant &reason)
{
    const QString why = RowValues::text(reason);
    // These two reasons mean the list couldn't be asked for; another reason, or none, reads as an
    // account without devices.
    if (why == QLatin1String("no_backend") || why == QLatin1String("not_signed_in"))
        return EmptyKind::unavailable;
    return EmptyKind::noDevices;
}

DeviceRow DevicesSectionState::rowOf(const QVariantMap &row)
{
    const QVariant type = row.value(QStringLiteral("device_type"));
    // The values follow the field order of `DeviceRow`. The first five are all strings, so a
    // swapped pair would still compile.
    return {
        idOf(row),
        _deviceName(row),
        iconName(_platformIcon(type)),
        _platformLabel(type),
        _metaLine(row),
        _isActive(row.value(QStringLiteral("is_active"))),
    };
}
