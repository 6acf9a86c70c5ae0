#include "probe/quality.h"

#include "core/round_trips.h"

#include <algorithm>

namespace tolvane {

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
