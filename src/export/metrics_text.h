#pragma once

#include "export/export_snapshot.h"

#include <string>
#include <string_view>

namespace tolvane {

// Where the figures come from, for tolvane_build_info.
struct TBuildInfo {
    std::string Program; // "meskudo", "tolvaned"
    std::string Version;
};

// The content type of MetricsText on the wire.
inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The snapshot in Prometheus's text exposition format: every name begins with "tolvane_",
// times and durations are in seconds, shares are ratios 0-1. Nothing secret is in it: the
// most personal figure is the WAN address.
std::string MetricsText(const TExportSnapshot& snapshot, const TBuildInfo& build);

// The label key of a line state index in tolvane_line_state ("connected" for 4, "unknown"
// for anything that is not a state the router names).
std::string_view LineStateKey(int stateIndex);

} // namespace tolvane
