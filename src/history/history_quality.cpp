#include "history_quality.h"

#include <algorithm>
#include <vector>

namespace tolvane {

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
    const TRoundTripOrder order = RoundTripOrder({rttsUs.begin(), rttsUs.end()});
    row.MinUs = order.MinUs;
    row.MedianUs = order.MedianUs;
    row.P95Us = order.P95Us;
    row.MaxUs = order.MaxUs;
    return row;
}

} // namespace tolvane
