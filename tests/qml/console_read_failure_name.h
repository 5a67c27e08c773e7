/*
 * Turns a failure name from a test into an optional console read error.
 */
#pragma once

#include "services/console_service.h"

#include <QVariant>

// A feed's failure by name ("no_backend", "not_signed_in", "unreachable", "query_failed");
// null or empty: none.
inline std::optional<ConsoleReadError> readFailureNamed(const QVariant &name)
{
    const QString text = name.toString();
    if (name.isNull() || text.isEmpty())
        return std::nullopt;
    if (text == QLatin1String("no_backend"))
        return ConsoleReadError{ConsoleReadFailure::noBackend, {}};
    if (text == QLatin1String("not_signed_in"))
        return ConsoleReadError{ConsoleReadFailure::notSignedIn, {}};
    if (text == QLatin1String("unreachable"))
        return ConsoleReadError{ConsoleReadFailure::unreachable, {}};
    // Every other name ends up as serviceFailed and carries its own text, so "query_failed" needs
    // no branch and a test can pass a message of its own.
    return ConsoleReadError{ConsoleReadFailure::serviceFailed, text};
}
