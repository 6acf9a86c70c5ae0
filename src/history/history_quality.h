#pragma once

#include "core/round_trips.h"

#include <cstdint>

namespace tolvane {

// One minute of probing the internet as the history keeps it: how many probes went out and how
// many came back, and the round trips of those that came back (microseconds).
struct THistoryQuality {
    std::int64_t MinuteMs = 0; // the minute's start, UTC milliseconds (a multiple of 60 000)
    int Sent = 0;
    int Received = 0;
    std::int64_t MinUs = 0;
    std::int64_t MedianUs = 0; // of an even count, the mean of the two middle ones
    std::int64_t P95Us = 0;    // nearest rank: the smallest value at or above 95 % of them
    std::int64_t MaxUs = 0;
    std::int64_t JitterUs = 0; // mean difference between consecutive round trips in time order

    // The share lost, 0-1; none when nothing was sent.
    double Loss() const { return Sent <= 0 ? 0.0 : static_cast<double>(Sent - Received) / Sent; }
    bool operator==(const THistoryQuality&) const = default;
};

// The row of the minute that holds minuteMs, from the figures of its probes.
THistoryQuality QualityOfMinute(std::int64_t minuteMs, const TQualityStats& stats);

} // namespace tolvane
