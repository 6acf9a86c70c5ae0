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

} // namespace tolvane::ctl
