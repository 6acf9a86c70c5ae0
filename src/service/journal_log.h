#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <unistd.h>

namespace tolvane {

// Journald's priorities (syslog's numbers) for lines written to standard error.
enum class TLogPriority { Error = 3, Warning = 4, Info = 6 };

// The text as journald reads it from a service's standard error: every line begins with
// "<N>", N the priority, and ends with a line feed.
std::string JournalLines(TLogPriority priority, std::string_view text);

// Writes JournalLines to fd (standard error) in one write, so lines of two threads never mix.
void JournalLog(TLogPriority priority, const QString& text, int fd = STDERR_FILENO);

} // namespace tolvane
