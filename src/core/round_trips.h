#pragma once

#include <cstdint>
#include <vector>

namespace tolvane {

// The order figures of a set of round trips (microseconds), shared by the probing's quality
// window and the history's minutes so that both tell the same numbers.
struct TRoundTripOrder {
    std::int64_t MinUs = 0;
    std::int64_t MedianUs = 0; // of an even count, the mean of the two middle ones
    std::int64_t P95Us = 0;    // nearest rank: the smallest value at or above 95 % of them
    std::int64_t MaxUs = 0;
};

// All zero for none.
TRoundTripOrder RoundTripOrder(std::vector<std::int64_t> rttsUs);

// The start of the minute of the wall clock that holds ms (UTC milliseconds; before 1970 too).
std::int64_t MinuteStartMs(std::int64_t ms);

} // namespace tolvane
