#pragma once

#include "probe/probe_time.h"
#include "probe/prober.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

enum class TRoundVerdict {
    Up,        // enough targets answered
    Down,      // too few answered for the round to succeed
    LoginPage, // enough were reached, but through a login page
    NotProbed, // nothing could be sent at all (not permitted, every target refused)
};

std::string_view RoundVerdictName(TRoundVerdict verdict);

// The counting of one round, apart from any I/O: targets are tried one after another from
// `first`, and the round stops as soon as its verdict is certain. `needed` targets must answer
// (at most as many as there are).
class TRoundTally {
public:
    TRoundTally(int targetCount, int first, int needed);

    // The index of the target to try next; empty once the verdict is certain.
    std::optional<int> Next() const;
    // The answer of the target Next() named.
    void Record(TAnswerKind answer);
    bool Decided() const { return !Next(); }
    // Meaningful once decided.
    TRoundVerdict Verdict() const;
    int Needed() const { return NeededCount; }
    int AnsweredCount() const { return Answered; }

private:
    int Count;
    int First;
    int NeededCount;
    int Tried = 0;
    int Answered = 0;
    int LoginPages = 0;
    int NotProbedCount = 0;
};

struct TAttempt {
    int Target = 0; // index into the round's targets
    std::int64_t StartedMs = 0;
    TProbeAnswer Answer;
};

struct TRoundResult {
    TRoundVerdict Verdict = TRoundVerdict::NotProbed;
    int Needed = 0;
    int Answered = 0;
    std::int64_t StartedMs = 0;
    std::int64_t EndedMs = 0;
    std::vector<TAttempt> Attempts; // in the order they were made
};

// Runs one round with a prober: each attempt bounded by the timeout, one at a time.
class TProbeRound {
public:
    TProbeRound(TProber& prober, TProbeTime& time);
    ~TProbeRound();
    TProbeRound(const TProbeRound&) = delete;
    TProbeRound& operator=(const TProbeRound&) = delete;

    // Ends a round still running without a word, then starts this one; `done` comes once,
    // never from within Run. No targets: a NotProbed round.
    void Run(std::vector<TProbeTarget> targets, int first, int needed, int timeoutMs,
             std::function<void(TRoundResult)> done);
    void Abandon();
    bool Running() const { return static_cast<bool>(Done); }

private:
    void StartNext();
    void OnAnswer(TProbeAnswer answer);

    TProber& Prober;
    TProbeTime& Time;
    std::unique_ptr<TProbeTimer> Deadline;
    std::vector<TProbeTarget> Targets;
    std::optional<TRoundTally> Tally;
    int TimeoutMs = 0;
    TRoundResult Result;
    std::function<void(TRoundResult)> Done;
    std::uint64_t Generation = 0;
};

} // namespace tolvane
