#pragma once

#include "ctl_options.h"
#include "ctl_output.h"

#include <cstdint>
#include <optional>

namespace tolvane::ctl {

// --since: "24h", "7d", "DAYSd", "HOURSh", or an ISO-8601 time (local when it names no
// offset). Empty when it reads as none of these.
std::optional<std::int64_t> ParseSince(const QString& text, std::int64_t nowMs);

// `tolvanectl history`: reads the history file beside the settings file without writing to it.
TCtlReport RunHistory(const TCtlOptions& options, const QString& defaultIni, std::int64_t nowMs);

// A connect or disconnect that the router took, written into the history that meskudo keeps
// beside the settings file, when there is one and it watches this router: the time from a
// disconnect to the next connect is then the user's own, not an outage. Empty when written or
// when there is nothing to write to; else why it could not be written.
QString RecordLineCommand(const TCtlOptions& options, const QString& defaultIni, const TRouterTarget& target,
                          std::int64_t nowMs);

} // namespace tolvane::ctl
