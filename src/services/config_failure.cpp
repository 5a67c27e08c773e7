/*
 * Gives failure kinds their text names and builds the exception that carries kind, message and
 * status.
 */
#include "services/config_failure.h"

QString configFailureKindName(ConfigFailureKind kind)
{
    switch (kind) {
    case ConfigFailureKind::notAuthenticated:
        return QStringLiteral("notAuthenticated");
    case ConfigFailureKind::noSubscription:
        return QStringLiteral("noSubscription");
    case ConfigFailureKind::noEntitlement:
        return QStringLiteral("noEntitlement");
    case ConfigFailureKind::deviceLimitReached:
        return QStringLiteral("deviceLimitReached");
    case ConfigFailureKind::premiumNodeRequired:
        return QStringLiteral("premiumNodeRequired");
    case ConfigFailureKind::deviceConflict:
        return QStringLiteral("deviceConflict");
    case ConfigFailureKind::serverUnavailable:
        return QStringLiteral("serverUnavailable");
    case ConfigFailureKind::poolExhausted:
        return QStringLiteral("poolExhausted");
    case ConfigFailureKind::noBackend:
        return QStringLiteral("noBackend");
    case ConfigFailureKind::transient:
        return QStringLiteral("transient");
    case ConfigFailureKind::accountDisabled:
        return QStringLiteral("accountDisabled");
    }
    // The switch has no default, so a compiler that checks enum switches can report a new kind
    // left out. This line serves a value outside the enumerators, such as one cast from an
    // integer.
    return QStringLiteral("transient");
}

QString configFailureKindText(ConfigFailureKind kind)
{
    return QStringLiteral("ConfigFailureKind.") + configFailureKindName(kind);
}

// Members initialise in declaration order, so _what must stay declared after _kind and _message,
// which toString() reads. Caching the bytes keeps the pointer from what() valid while the object
// lives. The status is not part of the text.
ConfigFailure::ConfigFailure(ConfigFailureKind kind, QString message, std::optional<int> status)
    : _kind(kind)
    , _message(std::move(message))
    , _status(status)
    , _what(toString().toUtf8())
{}

QString ConfigFailure::toString() const
{
    return QStringLiteral("ConfigFailure(") + configFailureKindName(_kind) + QStringLiteral(", ") + _message
        + QStringLiteral(")");
}
