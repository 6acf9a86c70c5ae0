#include "core/round_trips.h"

#include <algorithm>
#include <map>
#include <set>

namespace tolvane {

TRoundTripOrder RoundTripOrder(std::vector<std::int64_t> rtts) {
    TRoundTripOrder order;
    if (rtts.empty())
        return order;
    std::sort(rtts.begin(), rtts.end());
    const std::size_t n = rtts.size();
    order.MinUs = rtts.front();
    order.MaxUs = rtts.back();
    order.MedianUs = n % 2 == 1 ? rtts[n / 2] : (rtts[n / 2 - 1] + rtts[n / 2]) / 2;
    order.P95Us = rtts[(95 * n + 99) / 100 - 1];
    return order;
}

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

std::int64_t MinuteStartMs(std::int64_t ms) {
    return (ms >= 0 ? ms / 60'000 : (ms - 59'999) / 60'000) * 60'000;
}

} // namespace tolvane
