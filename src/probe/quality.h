#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tolvane {

// One attempt at one target, as the quality figures see it.
struct TProbeSample {
    std::int64_t TimeMs = 0; // when it was sent
    int Target = 0;          // which target (an index; only compared)
    bool Received = false;   // an answer came back (a login page counts: the path works)
    std::int64_t RttUs = 0;  // when received
};

// Loss and round trips over a span of samples. A target that answered nothing in the span
// while another answered is left out of every figure: it is down or filtered itself, and
// would otherwise read as loss on the path. Round trips are in microseconds.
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

// One minute of quality for the history: the minute's start (UTC ms, a multiple of 60 000).
struct TQualityRow {
    std::int64_t MinuteMs = 0;
    TQualityStats Stats;
    bool operator==(const TQualityRow&) const = default;
};

// The samples of the last `spanMs`, for the degraded state.
class TQualityWindow {
public:
    explicit TQualityWindow(std::int64_t spanMs) : SpanMs(spanMs) {}
    void Add(const TProbeSample& sample) { Samples.push_back(sample); }
    // Drops what is older than the span before `nowMs`, and what lies ahead of it (a clock
    // set back leaves no sample in the future).
    void Prune(std::int64_t nowMs);
    TQualityStats Stats() const;
    void Clear() { Samples.clear(); }
    std::size_t Size() const { return Samples.size(); }

private:
    std::int64_t SpanMs;
    std::deque<TProbeSample> Samples;
};

// Gathers samples into minutes of the wall clock and hands each minute over as a row once a
// sample of a later minute (or Flush) shows that it has ended.
class TMinuteRows {
public:
    // The rows this sample closes (none, or the minute before it).
    std::vector<TQualityRow> Add(const TProbeSample& sample);
    // The minute in progress as a row, if it holds anything.
    std::vector<TQualityRow> Flush();

private:
    std::int64_t Minute = 0;
    std::vector<TProbeSample> Samples;
};

} // namespace tolvane
