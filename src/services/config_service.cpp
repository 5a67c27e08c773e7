/*
 * Obtains a VPN profile in a chain of steps: resolve the client, check the session, resolve the
 * device identity, register the device, then invoke the profile function with the id that
 * registration returned. A 200 answer with a map body is parsed into an IssuedConfig; other
 * answers are translated by one function into a ConfigFailure. Reading is tolerant, since a value
 * may sit in a nested group or at the top level. The class keeps no state of its own.
 */
#include "services/config_service.h"

#include "core/log.h"
#include "backend/backend_client.h"
#include "backend/row_values.h"

#include <QJsonObject>

#include <initializer_list>

namespace {

using Kind = ConfigFailureKind;

// The first value that is present and not null.
QVariant firstPresent(std::initializer_list<QVariant> candidates)
{
    for (const QVariant &value : candidates) {
        if (!RowValues::isAbsent(value))
            return value;
    }
    return {};
}

// An absent map and an absent key both give an invalid QVariant, so lookups in optional groups can
// go straight into firstPresent().
QVariant member(const std::optional<QVariantMap> &map, const char *key)
{
    return map ? map->value(QLatin1String(key)) : QVariant();
}

} // namespace

BackendClient *ConfigService::_resolveClient()
{
    return BackendClient::instance();
}

// The body's code outranks the HTTP status. For 403 with no_entitlement the result is
// noEntitlement with status 403; the same 403 without a listed code falls to the switch and
// becomes deviceLimitReached.
ConfigFailure ConfigService::failureFor(int status, const std::optional<QVariantMap> &body)
{
    const QVariantMap b = body.value_or(QVariantMap());
    const QString code =
        RowValues::text(firstPresent({b.value(QStringLiteral("code")), b.value(QStringLiteral("status"))}));
    const QString m =
        RowValues::text(firstPresent({b.value(QStringLiteral("message")), b.value(QStringLiteral("error"))}));
    // The service's own message wins over the fixed text wherever pick() is used.
    const auto pick = [&m](const char *fixed) { return m.isEmpty() ? QString::fromUtf8(fixed) : m; };

    struct Known {
        const char *code;
        Kind kind;
        const char *fixed;
    };
    static const Known known[] = {
        {"not_authenticated", Kind::notAuthenticated, "Please sign in again."},
        {"no_subscription", Kind::noSubscription, "This account has no active plan."},
        {"no_entitlement", Kind::noEntitlement, "Your free time is used up."},
        {"premium_node_required", Kind::premiumNodeRequired,
         "This location needs a plan. The free location still works."},
        {"device_limit_reached", Kind::deviceLimitReached, "All device slots are in use."},
        {"device_limit", Kind::deviceLimitReached, "All device slots are in use."},
        {"device_conflict", Kind::deviceConflict, "This device is registered to another account."},
        {"server_unavailable", Kind::serverUnavailable, "That server is unavailable."},
        {"pool_exhausted", Kind::poolExhausted, "No capacity is available on this server right now."},
        {"config_unavailable", Kind::poolExhausted, "No capacity is available on this server right now."},
        {"account_disabled", Kind::accountDisabled, "This account has been disabled."},
    };
    for (const Known &k : known) {
        if (code != QLatin1String(k.code))
            continue;
        // This kind ignores both the service's message and the actual status, so callers see one
        // text and 401 however the refusal arrived.
        if (k.kind == Kind::notAuthenticated)
            return {k.kind, QString::fromUtf8(k.fixed), 401};
        return {k.kind, pick(k.fixed), status};
    }

    // Here the body's message counts just for 404 and the default; the other cases use fixed
    // texts. A 503 with no message ends as transient with "Could not prepare the connection
    // (503).".
    switch (status) {
    case 401:
        return {Kind::notAuthenticated, QStringLiteral("Please sign in again."), 401};
    case 402:
        return {Kind::noSubscription, QStringLiteral("This account has no active plan."), 402};
    case 403:
        return {Kind::deviceLimitReached, QStringLiteral("All device slots are in use."), 403};
    case 404:
        return {Kind::serverUnavailable, pick("That server is unavailable."), 404};
    case 409:
        return {Kind::deviceConflict, QStringLiteral("This device is registered to another account."), 409};
    case 500:
        return {Kind::poolExhausted, QStringLiteral("No capacity is available on this server right now."), 500};
    default:
        return {Kind::transient, m.isEmpty() ? QStringLiteral("Could not prepare the connection (%1).").arg(status) : m,
                status};
    }
}

std::optional<QString> ConfigService::_str(const QVariant &value)
{
    if (RowValues::isAbsent(value))
        return std::nullopt;
    const QString text = RowValues::text(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QVariantMap> ConfigService::_asMap(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return value.toMap();
    case QMetaType::QVariantHash: {
        QVariantMap copy;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            copy.insert(it.key(), it.value());
        return copy;
    }
    case QMetaType::QJsonObject:
        return value.toJsonObject().toVariantMap();
    default:
        return std::nullopt;
    }
}

IssuedConfig ConfigService::_parse(const QVariantMap &body)
{
    const std::optional<QVariantMap> o = _asMap(body.value(QStringLiteral("openvpn")));
    // s falls back to an empty map while o may stay none; member() handles either, so a missing
    // server group leaves the top-level names to be used.
    const std::optional<QVariantMap> s = _asMap(body.value(QStringLiteral("server"))).value_or(QVariantMap());

    // The choice comes before the type test: a number under openvpn.config is not skipped for a
    // usable ovpn_config but leads to the throw below.
    const QVariant config = firstPresent(
        {member(o, "config"), body.value(QStringLiteral("config")), body.value(QStringLiteral("ovpn_config"))});
    if (config.typeId() != QMetaType::QString || config.toString().trimmed().isEmpty())
        throw ConfigFailure(Kind::transient, QStringLiteral("The server returned a profile with no configuration."));

    IssuedConfig issued;
    // Trimming served the blank test alone; the profile text is kept with its whitespace.
    issued.config = config.toString();
    issued.serverId = RowValues::text(firstPresent({member(s, "id"), body.value(QStringLiteral("server_id"))}));
    issued.serverName = RowValues::text(firstPresent({member(s, "name"), body.value(QStringLiteral("server_name"))}));
    const QVariant protocol = firstPresent({member(s, "protocol"), body.value(QStringLiteral("protocol"))});
    issued.protocol = RowValues::isAbsent(protocol) ? QStringLiteral("openvpn") : RowValues::text(protocol);
    issued.username = _str(firstPresent({member(o, "username"), body.value(QStringLiteral("username"))}));
    issued.password = _str(firstPresent({member(o, "password"), body.value(QStringLiteral("password"))}));
    // Here the top-level value is asked first, the reverse of the order used for the fields above.
    issued.expiresAt =
        RowValues::isoDateTime(firstPresent({body.value(QStringLiteral("expires_at")), member(o, "expires_at")}));
    const QVariant cert = body.value(QStringLiteral("cert_required"));
    // Only a real boolean false turns this off. A missing entry, 0 or the text "false" leaves it
    // true.
    issued.certRequired = !(cert.typeId() == QMetaType::Bool && !cert.toBool());
    return issued;
}

QCoro::Task<RegistrationOutcome> ConfigService::_registerDevice(BackendClient *client, DeviceIdentity identity)
{
    QVariantMap params;
    params.insert(QStringLiteral("p_device_id"), identity.deviceId);
    params.insert(QStringLiteral("p_device_name"), identity.displayName);
    params.insert(QStringLiteral("p_device_type"), identity.deviceType);
    QVariant answer;
    // Only BackendError becomes a failed outcome; another exception type travels on to the caller.
    try {
        answer = co_await client->rpc(QStringLiteral("register_device"), params);
    } catch (const BackendError &e) {
        tvxlog::error(lcServices, "ConfigService", QStringLiteral("register_device failed"), errorDetail(e));
        co_return RegistrationOutcome::failed(
            {Kind::transient, QStringLiteral("Could not register this device: ") + errorText(e)});
    }
    co_return parseRegistrationResponse(answer);
}

QCoro::Task<IssuedConfig> ConfigService::issue(QString serverId)
{
    BackendClient *client = _resolveClient();
    if (!client)
        throw ConfigFailure(Kind::noBackend, QStringLiteral("The app is not connected to a backend."));
    // Tested before the device is resolved, so without a session no registration is attempted.
    if (!client->currentSession())
        throw ConfigFailure(Kind::notAuthenticated, QStringLiteral("Please sign in again."));

    const DeviceIdentity identity = co_await DeviceIdentityProvider::resolve();
    const RegistrationOutcome registration = co_await _registerDevice(client, identity);
    if (!registration.ok())
        throw *registration.failure();

    QVariantMap request;
    request.insert(QStringLiteral("server_id"), serverId);
    // The id comes from the registration answer, not from the local identity, so the profile is
    // asked for under the id the backend returned.
    request.insert(QStringLiteral("device_id"), *registration.deviceId());
    request.insert(QStringLiteral("device_name"), identity.displayName);
    request.insert(QStringLiteral("device_type"), identity.deviceType);
    FunctionResponse answer;
    try {
        // FunctionError is caught first because it carries the answer's status and body, which
        // failureFor() needs to pick a kind. A BackendError is logged and becomes transient, with
        // no status attached.
        answer = co_await client->invoke(QStringLiteral("vpn-config"), request);
    } catch (const FunctionError &e) {
        throw failureFor(e.status(), _asMap(e.body()));
    } catch (const BackendError &e) {
        tvxlog::error(lcServices, "ConfigService", QStringLiteral("vpn-config failed"), errorDetail(e));
        throw ConfigFailure(Kind::transient, QStringLiteral("Could not reach the server: ") + errorText(e));
    }
    const std::optional<QVariantMap> body = _asMap(answer.data);
    // Both conditions matter: a 200 without a map body goes to failureFor() as well and, with no
    // code to read, becomes transient with the number 200 in its text.
    if (answer.status == 200 && body)
        co_return _parse(*body);
    throw failureFor(answer.status, body);
}

QCoro::Task<void> ConfigService::markConnected()
{
    BackendClient *client = _resolveClient();
    // Without a user there is no account to mark the device for, so no request is sent.
    if (!client || !client->currentUser())
        co_return;
    try {
        const DeviceIdentity identity = co_await DeviceIdentityProvider::resolve();
        QVariantMap params;
        params.insert(QStringLiteral("p_device_id"), identity.deviceId);
        co_await client->rpc(QStringLiteral("mark_device_connected"), params);
    } catch (...) {
        // Only a hint for the device list; nothing to tell anyone.
    }
}
