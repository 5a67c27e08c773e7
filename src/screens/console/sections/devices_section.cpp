/*
 * Fetches the account's devices, turns the records into display rows for the list model and
 * removes a device by its id. start() and retry() launch _load(), which passes the answer to
 * show(); that stores the records and the failure, and rebuildRows() composes the rows from them.
 * The records stay beside the rows so that a language switch can write the texts again without a
 * request. A removal therefore has to change both lists. The static functions at the end build a
 * row's texts from one record and touch no state.
 */
#include "screens/console/sections/devices_section.h"

#include "core/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "l10n/my_app_state.h"
#include "screens/console/console_failure_text.h"

DevicesSectionState::DevicesSectionState(QObject *parent)
    : ScreenState(parent)
{
    // The rows' texts are composed here, so they follow a language switch from here too.
    connect(MyAppState::instance(), &MyAppState::localeChanged, this, &DevicesSectionState::rebuildRows);
}

void DevicesSectionState::componentComplete()
{
    // Read here and not in the constructor, because QML assigns autoStart after construction; by
    // now the value set in QML is in place.
    if (_autoStart)
        start();
}

void DevicesSectionState::start()
{
    if (_started)
        return;
    // Set before the load is launched, so a second start() while it runs does not send another
    // request.
    _started = true;
    fireAndForget(_load(), "DevicesSection");
}

// _loading starts out true, so this does nothing before the first load has been answered. A second
// call right after the first stops too: the QCoro task runs at once up to its first wait and has
// raised _loading by then.
void DevicesSectionState::retry()
{
    // Only a failed load is tried again; one that is running answers for itself.
    if (_loading || !_failure)
        return;
    _started = true;
    fireAndForget(_load(), "DevicesSection");
}

QCoro::Task<void> DevicesSectionState::_load()
{
    // On the first load this emits nothing, as _loading is already true; after a failed load it
    // turns the loading state back on.
    setLoading(true);
    const auto result = co_await alive(this, ConsoleService::listDevices());
    // An empty answer ends the coroutine before a member is touched.
    if (!result)
        co_return;
    // The result is stored first, so whoever reacts to loadingChanged finds the new rows and
    // failure in place.
    show(*result);
    setLoading(false);
}

void DevicesSectionState::show(const ConsoleDevices &result)
{
    _devices = result.devices;
    // Has to be set before rebuildRows(), whose rowsChanged also makes QML read emptyKind and
    // unavailableText again. A successful load clears the earlier failure here.
    _failure = result.failure ? std::optional(result.failure->kind) : std::nullopt;
    if (result.failure)
        ConsoleFailureText::logRead("DevicesSection", *result.failure);
    rebuildRows();
}

void DevicesSectionState::rebuildRows()
{
    QList<DeviceRow> rows;
    rows.reserve(_devices.size());
    // The const view keeps the loop from detaching the list, which would copy the records when
    // they are still shared with the load's result.
    for (const ConsoleDevice &device : std::as_const(_devices))
        rows.append(rowOf(device));
    _rows.setRows(std::move(rows));
    // Emitted after the model has its rows, because countLabel and emptyKind read the model's
    // count. It goes out even for unchanged rows, since the label's language may have changed.
    Q_EMIT rowsChanged();
}

QString DevicesSectionState::unavailableText() const
{
    return _failure ? ConsoleFailureText::ofRead(*_failure) : QString();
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

// Takes the name from the row, so a nameless device is asked about under the same unknown-device
// text that the list shows. An index outside the list, such as 3 with three rows, gives an empty
// text.
QString DevicesSectionState::removalBody(int row) const
{
    if (row < 0 || row >= _rows.count())
        return {};
    return AppLocalizations::of().consoleRemoveDeviceBody(_rows.rows().at(row).name);
}

void DevicesSectionState::remove(int row)
{
    if (row < 0 || row >= _rows.count())
        return;
    // The request carries the id and not the row number, since a reload or another removal can
    // shift the rows before the answer arrives.
    const QString id = _rows.rows().at(row).id;
    if (id.isEmpty())
        return;
    fireAndForget(_remove(id), "DevicesSection");
}

// The id is taken by value because the coroutine outlives remove(), whose local string is gone
// once the coroutine first waits.
QCoro::Task<void> DevicesSectionState::_remove(QString id)
{
    // A second removal while one runs takes the spinner over.
    setRemovingId(id);
    const auto answer = co_await alive(this, ConsoleService::removeDevice(id));
    if (!answer)
        co_return;
    const ConsoleChange &result = *answer;
    // An earlier removal finishing must not take the spinner off a later one.
    if (_removingId == id)
        setRemovingId(QString());
    // Success is applied locally, without a reload. The record must leave _devices as well, or the
    // next language switch would bring the row back. removed() goes out last, when the lists and
    // the message are done.
    if (result.ok()) {
        _devices.removeIf([&id](const ConsoleDevice &device) { return device.id == id; });
        _rows.removeId(id);
        Q_EMIT rowsChanged();
        say(text(u"consoleDeviceRemoved"));
        Q_EMIT removed();
        co_return;
    }
    say(ConsoleFailureText::ofChange(*result.failure), MessageStyle::error);
}

QString DevicesSectionState::countLabel() const
{
    return AppLocalizations::of().consoleDeviceCountLabel(_rows.count());
}

// The failure is tested first, so an unread list is not reported as an account without devices.
// Before the first answer this yields noDevices; loading tells the two situations apart.
DevicesSectionState::EmptyKind DevicesSectionState::emptyKind() const
{
    if (_failure)
        return EmptyKind::unavailable;
    return _rows.count() > 0 ? EmptyKind::none : EmptyKind::noDevices;
}

// --- what a row shows ------------------------------------------------------------------------

QString DevicesSectionState::_deviceName(const ConsoleDevice &device)
{
    // Trimming comes before the test, so a name made of spaces counts as missing.
    const QString name = device.name.trimmed();
    return name.isEmpty() ? text(u"consoleUnknownDevice") : name;
}

QString DevicesSectionState::_platformLabel(const QString &deviceType)
{
    QString label = deviceType;
    // Indexing an empty string would be out of range, hence the check. The rest keeps its case:
    // "android" becomes "Android" and "macOS" becomes "MacOS".
    if (!label.isEmpty())
        label[0] = label.at(0).toUpper();
    return label;
}

DevicesSectionState::PlatformIcon DevicesSectionState::_platformIcon(const QString &deviceType)
{
    // Order matters: "ipados" is an iPhone-style device before it is anything else.
    static const std::pair<QLatin1String, PlatformIcon> kinds[] = {
        {QLatin1String("ios"), PlatformIcon::iphone},      {QLatin1String("iphone"), PlatformIcon::iphone},
        {QLatin1String("ipad"), PlatformIcon::iphone},     {QLatin1String("android"), PlatformIcon::android},
        {QLatin1String("mac"), PlatformIcon::mac},         {QLatin1String("osx"), PlatformIcon::mac},
        {QLatin1String("windows"), PlatformIcon::windows}, {QLatin1String("linux"), PlatformIcon::laptop},
    };
    // Lower case first, because contains() is case-sensitive. The first table entry found inside
    // the type wins: "iPadOS" becomes "ipados" and matches "ipad", and a type naming both Android
    // and Linux gets the Android icon. An empty type matches nothing.
    const QString type = deviceType.toLower();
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
        // Leaves the switch for the shared fallback, which also serves a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("devices_other");
}

QString DevicesSectionState::_formatDateTime(const QString &text, const QTimeZone &zone)
{
    const std::optional<QDateTime> instant = ConsoleService::timeOf(text);
    if (!instant)
        return text;
    // The conversion comes before the date is taken, as it can change the day: 23:05 UTC on 6
    // March is "2025/3/7 09:05" in a zone ten hours ahead.
    const QDateTime local = instant->toTimeZone(zone);
    const QDate date = local.date();
    return QStringLiteral("%1/%2/%3 %4")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(local.time().toString(QStringLiteral("HH:mm")));
}

std::pair<QString, QString> DevicesSectionState::_metaParts(const ConsoleDevice &device, const QTimeZone &zone)
{
    QStringList first;
    const QString label = _platformLabel(device.deviceType);
    if (!label.isEmpty())
        first << label;
    if (!device.ipAddress.isEmpty())
        first << device.ipAddress;
    // The creation time stands in when no last connection is recorded. With neither, the second
    // half stays empty.
    const std::optional<QString> seen = device.lastConnectedAt ? device.lastConnectedAt : device.createdAt;
    return {first.join(QStringLiteral(" · ")),
            seen ? AppLocalizations::of().consoleLastSeen(_formatDateTime(*seen, zone)) : QString()};
}

QString DevicesSectionState::_metaLine(const ConsoleDevice &device, const QTimeZone &zone)
{
    // Empty halves are left out, so a device with just a time gets no leading separator.
    const auto [where, seen] = _metaParts(device, zone);
    QStringList parts;
    if (!where.isEmpty())
        parts << where;
    if (!seen.isEmpty())
        parts << seen;
    return parts.join(QStringLiteral("  ·  "));
}

DeviceRow DevicesSectionState::rowOf(const ConsoleDevice &device)
{
    // The initializer below is positional and must follow DeviceRow's field order; most fields are
    // strings, so two swapped ones would still compile.
    const auto [where, seen] = _metaParts(device);
    return {
        device.id,
        _deviceName(device),
        iconName(_platformIcon(device.deviceType)),
        _platformLabel(device.deviceType),
        _metaLine(device),
        device.active,
        where,
        seen,
    };
}
