#include "history_quality.h"

#include <algorithm>
#include <vector>

namespace tolvane {

std::int64_t MinuteStartMs(std::int64_t ms) {
    return (ms >= 0 ? ms / 60'000 : (ms - 59'999) / 60'000) * 60'000;
}

THistoryQuality MinuteQuality(std::int64_t minuteMs, std::span<const std::int64_t> rttsUs, int sent,
                              int received) {
    THistoryQuality row;
    row.MinuteMs = MinuteStartMs(minuteMs);
    row.Received = std::max(received, static_cast<int>(rttsUs.size()));
    row.Sent = std::max(sent, row.Received);
    if (rttsUs.empty())
        return row;
    std::int64_t jitter = 0;
    for (std::size_t i = 1; i < rttsUs.size(); ++i)
        jitter += rttsUs[i] > rttsUs[i - 1] ? rttsUs[i] - rttsUs[i - 1] : rttsUs[i - 1] - rttsUs[i];
    if (rttsUs.size() > 1)
        row.JitterUs = jitter / static_cast<std::int64_t>(rttsUs.size() - 1);
    std::vector<std::int64_t> sorted(rttsUs.begin(), rttsUs.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    row.MinUs = sorted.front();
    row.MaxUs = sorted.back();
    row.MedianUs = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    row.P95Us = sorted[(95 * n + 99) / 100 - 1];
    return row;
}

} // namespace tolvane
