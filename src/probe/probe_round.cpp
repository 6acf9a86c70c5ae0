#include "probe/probe_round.h"

#include <algorithm>

namespace tolvane {

std::string_view RoundVerdictName(TRoundVerdict verdict) {
    switch (verdict) {
    case TRoundVerdict::Up:
        return "up";
    case TRoundVerdict::Down:
        return "down";
    case TRoundVerdict::LoginPage:
        return "login-page";
    case TRoundVerdict::NotProbed:
        break;
    }
    return "not-probed";
}

TRoundTally::TRoundTally(int targetCount, int first, int needed)
    : Count(std::max(0, targetCount)), First(Count > 0 ? ((first % Count) + Count) % Count : 0),
      NeededCount(std::clamp(needed, 1, std::max(1, Count))) {}

std::optional<int> TRoundTally::Next() const {
    const int reached = Answered + LoginPages;
    const int left = Count - Tried;
    if (reached >= NeededCount || reached + left < NeededCount)
        return std::nullopt;
    return (First + Tried) % Count;
}

void TRoundTally::Record(TAnswerKind answer) {
    ++Tried;
    switch (answer) {
    case TAnswerKind::Answered:
        ++Answered;
        break;
    case TAnswerKind::LoginPage:
        ++LoginPages;
        break;
    case TAnswerKind::NotProbed:
        ++NotProbedCount;
        break;
    case TAnswerKind::NoAnswer:
        break;
    }
}

TRoundVerdict TRoundTally::Verdict() const {
    if (Answered >= NeededCount)
        return TRoundVerdict::Up;
    if (Answered + LoginPages >= NeededCount)
        return TRoundVerdict::LoginPage;
    return NotProbedCount == Tried ? TRoundVerdict::NotProbed : TRoundVerdict::Down;
}

TProbeRound::TProbeRound(TProber& prober, TProbeTime& time)
    : Prober(prober), Time(time), Deadline(time.MakeTimer()) {}

TProbeRound::~TProbeRound() {
    Abandon();
}

void TProbeRound::Run(std::vector<TProbeTarget> targets, int first, int needed, int timeoutMs,
                      std::function<void(TRoundResult)> done) {
    Abandon();
    Targets = std::move(targets);
    Tally.emplace(static_cast<int>(Targets.size()), first, needed);
    TimeoutMs = timeoutMs;
    Result = TRoundResult();
    Result.Needed = Tally->Needed();
    Result.StartedMs = Time.NowMs();
    Done = std::move(done);
    if (Targets.empty()) {
        // Through the timer too, so the caller never hears of it within Run.
        Deadline->Start(0, [this] {
            Result.EndedMs = Time.NowMs();
            const auto done = std::move(Done);
            Done = nullptr;
            done(std::move(Result));
        });
        return;
    }
    StartNext();
}

void TProbeRound::Abandon() {
    ++Generation;
    Deadline->Stop();
    Prober.Cancel();
    Done = nullptr;
}

void TProbeRound::StartNext() {
    const std::optional<int> next = Tally->Next();
    if (!next) {
        Result.Verdict = Tally->Verdict();
        Result.Answered = Tally->AnsweredCount();
        Result.EndedMs = Time.NowMs();
        const auto done = std::move(Done);
        Done = nullptr;
        done(std::move(Result));
        return;
    }
    Result.Attempts.push_back({*next, Time.NowMs(), {}});
    const std::uint64_t generation = ++Generation;
    Deadline->Start(TimeoutMs, [this, generation] {
        if (generation != Generation)
            return;
        Prober.Cancel();
        OnAnswer({TAnswerKind::NoAnswer, 0, "no answer within " + std::to_string(TimeoutMs) + " ms"});
    });
    Prober.Start(Targets[static_cast<std::size_t>(*next)], [this, generation](TProbeAnswer answer) {
        if (generation == Generation)
            OnAnswer(std::move(answer));
    });
}

void TProbeRound::OnAnswer(TProbeAnswer answer) {
    ++Generation;
    Deadline->Stop();
    Tally->Record(answer.Kind);
    Result.Attempts.back().Answer = std::move(answer);
    StartNext();
}

} // namespace tolvane
