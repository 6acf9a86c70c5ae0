#include "probe/internet_judge.h"

#include <algorithm>

namespace tolvane {

TInternetState TInternetJudge::Add(TRoundVerdict verdict, const TQualityStats& window) {
    if (verdict == TRoundVerdict::NotProbed) {
        // Nothing was learnt: the state is not known, and no streak goes on across it.
        Reset();
        return State();
    }
    const TReach seen = verdict == TRoundVerdict::Up          ? TReach::Up
                        : verdict == TRoundVerdict::LoginPage ? TReach::LoginPage
                                                              : TReach::Down;
    Failed = seen == TReach::Up ? 0 : Failed + 1;
    if (seen == Reach) {
        StreakLength = 0;
    } else {
        StreakLength = seen == Streak ? StreakLength + 1 : 1;
        Streak = seen;
        const int needed = seen != TReach::Up         ? Rules.DownRounds
                           : Reach == TReach::Unknown ? 1
                                                      : Rules.UpRounds;
        if (StreakLength >= needed) {
            Reach = seen;
            StreakLength = 0;
            Degraded = false;
        }
    }
    // A failed round may be an outage beginning: its losses are judged once rounds succeed
    // again, or forgotten with the outage, never shown as poor quality on the way down.
    if (Reach == TReach::Up && seen == TReach::Up)
        JudgeQuality(window);
    return State();
}

void TInternetJudge::JudgeQuality(const TQualityStats& window) {
    if (window.Sent < Rules.MinQualitySamples)
        return;
    const double loss = window.LossPercent();
    const bool hasRtt = window.Received > 0;
    const std::int64_t median = window.MedianUs;
    if (!Degraded)
        Degraded = loss >= Rules.DegradedLossPercent || (hasRtt && median >= Rules.DegradedRttMs * 1000LL);
    else
        Degraded =
            !(loss <= Rules.RecoveredLossPercent && (!hasRtt || median <= Rules.RecoveredRttMs * 1000LL));
}

void TInternetJudge::Reset() {
    Reach = TReach::Unknown;
    Streak = TReach::Unknown;
    StreakLength = 0;
    Failed = 0;
    Degraded = false;
}

TInternetState TInternetJudge::State() const {
    switch (Reach) {
    case TReach::Up:
        return Degraded ? TInternetState::Degraded : TInternetState::Normal;
    case TReach::Down:
        return TInternetState::Down;
    case TReach::LoginPage:
        return TInternetState::LoginPage;
    case TReach::Unknown:
        break;
    }
    return TInternetState::Unknown;
}

int NextRoundDelayMs(int intervalMs, int failedInRow) {
    if (failedInRow <= 0)
        return intervalMs;
    const int shift = std::min(failedInRow - 1, 20);
    return static_cast<int>(std::min<std::int64_t>(intervalMs, std::int64_t{1000} << shift));
}

} // namespace tolvane
