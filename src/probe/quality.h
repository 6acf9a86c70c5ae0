#pragma once

#include "core/round_trips.h"

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tolvane {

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
