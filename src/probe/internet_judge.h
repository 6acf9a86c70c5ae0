#pragma once

#include "core/internet_state.h"
#include "probe/probe_round.h"
#include "probe/quality.h"

namespace tolvane {

struct TJudgeRules {
    int DownRounds = 3;
    int UpRounds = 3;
    int DegradedLossPercent = 5;
    int RecoveredLossPercent = 2;
    int DegradedRttMs = 250;
    int RecoveredRttMs = 150;
    // Quality is judged once the window holds this many counted probes: a loss or two among
    // a handful says little.
    int MinQualitySamples = 10;
};

// The internet's state from the rounds' verdicts, with hysteresis: a new verdict must hold for
// DownRounds rounds (down or a login page) or UpRounds rounds (up) in a row before the state
// follows it. From Unknown one round up is enough: nothing was claimed that it would take back.
// While up, the quality window decides between Normal and Degraded, entering at the Degraded
// thresholds and leaving only within the Recovered ones.
class TInternetJudge {
public:
    explicit TInternetJudge(TJudgeRules rules) : Rules(rules) {}

    // One round's verdict and the quality window's figures after it; returns the state.
    TInternetState Add(TRoundVerdict verdict, const TQualityStats& window);
    // Back to Unknown (probing paused or stopped).
    void Reset();
    TInternetState State() const;
    // Rounds in a row that did not end up (for the quicker next round).
    int FailedInRow() const { return Failed; }

private:
    enum class TReach { Unknown, Up, Down, LoginPage };
    void JudgeQuality(const TQualityStats& window);

    TJudgeRules Rules;
    TReach Reach = TReach::Unknown;
    TReach Streak = TReach::Unknown; // the verdict of the last rounds, while it differs from Reach
    int StreakLength = 0;
    int Failed = 0;
    bool Degraded = false;
};

// The wait before the next round: the interval after a round that ended up (or could not
// probe), and after failed ones 1 s, 2 s, 4 s ... doubling back to the interval, so that an
// outage is confirmed quickly.
int NextRoundDelayMs(int intervalMs, int failedInRow);

} // namespace tolvane
