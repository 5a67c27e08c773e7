#pragma once

#include "services/console_service.h"

#include <QString>

// What the console says about a failure, in the interface language. The backend's own words
// reach the user only as a refusal of what they sent; the rest goes to the log.
namespace ConsoleFailureText {

// The body of a section's unavailable state.
[[nodiscard]] QString ofRead(ConsoleReadFailure kind);
[[nodiscard]] QString ofChange(const ConsoleChangeError &error);
// Logs a failed read of `who` (reason and detail).
void logRead(const char *who, const ConsoleReadError &error);

} // namespace ConsoleFailureText
