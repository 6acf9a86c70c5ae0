#include "probe/quality.h"

#include <algorithm>
#include <map>
#include <set>

namespace tolvane {
namespace {

std::int64_t MinuteOf(std::int64_t ms) {
    return (ms >= 0 ? ms / 60'000 : (ms - 59'999) / 60'000) * 60'000;
}

} // namespace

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
    if (rtts.empty())
        return stats;
    std::sort(rtts.begin(), rtts.end());
    const std::size_t n = rtts.size();
    stats.MinUs = rtts.front();
    stats.MaxUs = rtts.back();
    stats.MedianUs = n % 2 == 1 ? rtts[n / 2] : (rtts[n / 2 - 1] + rtts[n / 2]) / 2;
    stats.P95Us = rtts[(95 * n + 99) / 100 - 1];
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
    const std::int64_t minute = MinuteOf(sample.TimeMs);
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
