#include "probe/quality.h"

#include "core/round_trips.h"

#include <algorithm>
#include <map>
#include <set>

namespace tolvane {

TQualityStats ComputeQuality(std::span<const TProbeSample> samples) {
    std::set<int> answering;
    for (const TProbeSample& sample : samples) {
        if (sample.Received)
            answering.insert(sample.Target);
    }
    TQualityStats stats;
    std::vector<std::int64_t> rtts;
    std::map<int, std::int64_t> lastRtt;
    std::int64_t jitterSum = 0;
    int jitterCount = 0;
    for (const TProbeSample& sample : samples) {
        if (!answering.empty() && !answering.contains(sample.Target))
            continue;
        ++stats.Sent;
        if (!sample.Received)
            continue;
        ++stats.Received;
        rtts.push_back(sample.RttUs);
        if (const auto last = lastRtt.find(sample.Target); last != lastRtt.end()) {
            jitterSum +=
                sample.RttUs > last->second ? sample.RttUs - last->second : last->second - sample.RttUs;
            ++jitterCount;
        }
        lastRtt[sample.Target] = sample.RttUs;
    }
    const TRoundTripOrder order = RoundTripOrder(std::move(rtts));
    stats.MinUs = order.MinUs;
    stats.MedianUs = order.MedianUs;
    stats.P95Us = order.P95Us;
    stats.MaxUs = order.MaxUs;
    stats.JitterUs = jitterCount == 0 ? 0 : jitterSum / jitterCount;
    return stats;
}

void TQualityWindow::Prune(std::int64_t nowMs) {
    std::erase_if(Samples,
                  [&](const TProbeSample& s) { return s.TimeMs <= nowMs - SpanMs || s.TimeMs > nowMs; });
}

TQualityStats TQualityWindow::Stats() const {
    const std::vector<TProbeSample> copy(Samples.begin(), Samples.end());
    return ComputeQuality(copy);
}

std::vector<TQualityRow> TMinuteRows::Add(const TProbeSample& sample) {
    std::vector<TQualityRow> rows;
    const std::int64_t minute = MinuteStartMs(sample.TimeMs);
    if (!Samples.empty() && minute != Minute)
        rows = Flush();
    Minute = minute;
    Samples.push_back(sample);
    return rows;
}

std::vector<TQualityRow> TMinuteRows::Flush() {
    if (Samples.empty())
        return {};
    TQualityRow row{Minute, ComputeQuality(Samples)};
    Samples.clear();
    return {row};
}

} // namespace tolvane
