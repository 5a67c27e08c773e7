/*
 * Maps console failures to text by two routes: `ofRead()` and `ofChange()` pick a string-table key
 * for the user, while `readName()` gives `logRead()` a fixed word that does not depend on the
 * interface language. In each switch the service failure breaks out to the final return, which
 * therefore also covers a value outside the enum.
 */
#include "screens/console/console_failure_text.h"

#include "core/log.h"
#include "l10n/app_localizations.h"

namespace ConsoleFailureText {

namespace {

QString say(TextKey key)
{
    return AppLocalizations::of().text(key);
}

// These words go into log lines only; a new failure kind needs a case here and in `ofRead()`, or
// it is reported as a failed query.
QString readName(ConsoleReadFailure kind)
{
    switch (kind) {
    case ConsoleReadFailure::noBackend:
        return QStringLiteral("no_backend");
    case ConsoleReadFailure::notSignedIn:
        return QStringLiteral("not_signed_in");
    case ConsoleReadFailure::unreachable:
        return QStringLiteral("unreachable");
    case ConsoleReadFailure::serviceFailed:
        break;
    }
    return QStringLiteral("query_failed");
}

} // namespace

QString ofRead(ConsoleReadFailure kind)
{
    switch (kind) {
    case ConsoleReadFailure::noBackend:
        return say("consoleUnavailableNoBackend");
    case ConsoleReadFailure::notSignedIn:
        return say("consoleUnavailableSignedOut");
    case ConsoleReadFailure::unreachable:
        return say("consoleUnavailableUnreachable");
    case ConsoleReadFailure::serviceFailed:
        break;
    }
    return say("consoleUnavailableFailed");
}

// `error.message` is used for `refused` alone; for other kinds it is dropped and the text depends
// only on `kind`.
QString ofChange(const ConsoleChangeError &error)
{
    using F = ConsoleChangeFailure;
    switch (error.kind) {
    case F::noBackend:
        return say("consoleErrNoBackend");
    case F::notSignedIn:
        return say("consoleErrNotSignedIn");
    case F::passwordTooShort:
        return say("consoleErrPasswordShort");
    case F::passwordUnchanged:
        return say("consoleErrPasswordSame");
    case F::currentPasswordIncorrect:
        return say("consoleErrPasswordWrong");
    case F::currentPasswordUnverified:
        return say("consoleErrPasswordUnverified");
    case F::invalidEmail:
        return say("consoleErrEmailInvalid");
    case F::sameEmail:
        return say("consoleErrEmailSame");
    case F::nicknameEmpty:
        return say("consoleErrNicknameEmpty");
    case F::nicknameTooLong:
        return say("consoleErrNicknameLong");
    case F::refused:
        // The service's refusal of what was sent, in its own words; without any, ours.
        return error.message.isEmpty() ? say("consoleGenericError") : error.message;
    case F::unreachable:
        return say("consoleErrUnreachable");
    case F::serviceFailed:
        break;
    }
    return say("consoleErrServiceFailed");
}

// Joins reason and detail with a colon only when there is a detail: `unreachable` with "timeout"
// logs "unreachable: timeout", and with an empty detail just "unreachable".
void logRead(const char *who, const ConsoleReadError &error)
{
    tvxlog::error(lcScreens, who, QStringLiteral("nothing to show"),
                  readName(error.kind) + (error.detail.isEmpty() ? QString() : QStringLiteral(": ") + error.detail));
}

} // namespace ConsoleFailureText
