#pragma once

#include <cstdint>

namespace tolvane {

// Which process writes the history, told apart from a later process that got the same id: its
// id and when it started (clock ticks after boot). Zeros where the system does not say.
struct TProcessMark {
    std::int64_t Pid = 0;
    std::int64_t Started = 0;
    bool operator==(const TProcessMark&) const = default;
};

TProcessMark OwnProcessMark();
// True only when that very process is running now on this machine; false when not, or unknown.
bool ProcessRunning(const TProcessMark& mark);

} // namespace tolvane
