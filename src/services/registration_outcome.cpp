/*
 * Turns the backend's answer to a device registration into a RegistrationOutcome that holds either
 * a device id or a failure. parseRegistrationResponse takes one row through firstRow, reads its
 * status, and builds the result through succeeded or failed. The constructor is private, so these
 * two factories are how an outcome gets filled, each setting one side and leaving the other empty.
 */
#include "services/registration_outcome.h"

#include "backend/row_values.h"

#include <QJsonObject>

RegistrationOutcome RegistrationOutcome::succeeded(QString deviceId)
{
    RegistrationOutcome outcome;
    outcome._deviceId = std::move(deviceId);
    return outcome;
}

RegistrationOutcome RegistrationOutcome::failed(ConfigFailure failure)
{
    RegistrationOutcome outcome;
    outcome._failure = std::move(failure);
    return outcome;
}

// Accepts a map, a hash or a JSON object, bare or as the first element of a list, and copies it
// into a QVariantMap. An empty list or any other type gives none; further list elements are
// ignored.
std::optional<QVariantMap> firstRow(const QVariant &response)
{
    QVariant row;
    if (response.typeId() == QMetaType::QVariantList) {
        const QVariantList list = response.toList();
        if (list.isEmpty())
            return std::nullopt;
        row = list.first();
    } else {
        row = response;
    }
    switch (row.typeId()) {
    case QMetaType::QVariantMap:
        return row.toMap();
    case QMetaType::QVariantHash: {
        QVariantMap copy;
        const QVariantHash hash = row.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            copy.insert(it.key(), it.value());
        return copy;
    }
    case QMetaType::QJsonObject:
        return row.toJsonObject().toVariantMap();
    default:
        return std::nullopt;
    }
}

RegistrationOutcome parseRegistrationResponse(const QVariant &response)
{
    using Kind = ConfigFailureKind;
    const std::optional<QVariantMap> row = firstRow(response);
    // Checked first because the lookups below dereference the row.
    if (!row)
        return RegistrationOutcome::failed({Kind::transient, QStringLiteral("Device registration returned nothing.")});
    const QString status = RowValues::text(row->value(QStringLiteral("status")));
    const QVariant id = row->value(QStringLiteral("created_device_id"));
    // "ok" counts only together with a usable id. Without one it matches no status below and ends
    // as "Device registration failed (ok).".
    if (status == QLatin1String("ok") && !RowValues::isAbsent(id) && !RowValues::text(id).isEmpty())
        return RegistrationOutcome::succeeded(RowValues::text(id));

    if (status == QLatin1String("not_authenticated"))
        return RegistrationOutcome::failed({Kind::notAuthenticated, QStringLiteral("Please sign in again.")});
    if (status == QLatin1String("no_subscription"))
        return RegistrationOutcome::failed(
            {Kind::noSubscription, QStringLiteral("This account has no active plan yet.")});
    if (status == QLatin1String("device_limit"))
        return RegistrationOutcome::failed(
            {Kind::deviceLimitReached, QStringLiteral("All device slots for this plan are in use.")});
    if (status == QLatin1String("device_conflict"))
        return RegistrationOutcome::failed(
            {Kind::deviceConflict, QStringLiteral("This device is registered to another account.")});
    if (status == QLatin1String("invalid_request"))
        return RegistrationOutcome::failed(
            {Kind::transient, QStringLiteral("This device could not be identified. Please contact support.")});
    // An unknown status is shown in the message, so "busy" reads "Device registration failed
    // (busy).".
    return RegistrationOutcome::failed(
        {Kind::transient, QStringLiteral("Device registration failed (") + status + QStringLiteral(").")});
}
