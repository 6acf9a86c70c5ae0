#include "core/round_trips.h"

#include <algorithm>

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

std::int64_t MinuteStartMs(std::int64_t ms) {
    return (ms >= 0 ? ms / 60'000 : (ms - 59'999) / 60'000) * 60'000;
}

} // namespace tolvane
