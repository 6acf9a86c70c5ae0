#pragma once

#include <cstdint>
#include <span>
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

// One attempt at one target, as the quality figures see it.
struct TProbeSample {
    std::int64_t TimeMs = 0; // when it was sent
    int Target = 0;          // which target (an index; only compared)
    bool Received = false;   // an answer came back (a login page counts: the path works)
    std::int64_t RttUs = 0;  // when received
};

// Loss and round trips over a span of samples: the one computation of them, for the probing's
// window and the history's minutes alike. A target that answered nothing in the span while
// another answered is left out of every figure: it is down or filtered itself, and would
// otherwise read as loss on the path. Round trips are in microseconds.
struct TQualityStats {
    int Sent = 0;
    int Received = 0;
    std::int64_t MinUs = 0;
    std::int64_t MedianUs = 0; // of an even count, the mean of the two middle ones
    std::int64_t P95Us = 0;    // nearest rank: the smallest value at or above 95 % of them
    std::int64_t MaxUs = 0;
    std::int64_t JitterUs = 0; // mean difference between one target's consecutive round trips

    double LossPercent() const { return Sent == 0 ? 0.0 : 100.0 * (Sent - Received) / Sent; }
    bool operator==(const TQualityStats&) const = default;
};

// The samples in the order they were sent.
TQualityStats ComputeQuality(std::span<const TProbeSample> samples);

// The start of the minute of the wall clock that holds ms (UTC milliseconds; before 1970 too).
std::int64_t MinuteStartMs(std::int64_t ms);

} // namespace tolvane
