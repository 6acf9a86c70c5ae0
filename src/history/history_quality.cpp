#include "history_quality.h"

namespace tolvane {

THistoryQuality QualityOfMinute(std::int64_t minuteMs, const TQualityStats& stats) {
    return {MinuteStartMs(minuteMs), stats.Sent,  stats.Received, stats.MinUs,
            stats.MedianUs,          stats.P95Us, stats.MaxUs,    stats.JitterUs};
}

} // namespace tolvane
