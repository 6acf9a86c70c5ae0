#pragma once

#include "probe/probe_time.h"
#include "probe/prober.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::test {

// A clock and timers that move only when told: an hour of probing runs in an instant, and the
// same sequence gives the same times every run.
class TSimulatedTime : public TProbeTime {
public:
    explicit TSimulatedTime(std::int64_t startMs = 1'750'000'000'000) : Now(startMs) {}

    std::int64_t NowMs() const override { return Now; }
    std::unique_ptr<TProbeTimer> MakeTimer() override { return std::make_unique<TTimer>(*this); }

    // Fires every timer that falls due within the next `ms`, in order of time, the clock
    // standing at each one's time while it runs.
    void Advance(std::int64_t ms) {
        const std::int64_t until = Now + ms;
        while (!Due.empty() && Due.begin()->first.first <= until) {
            const auto first = Due.begin();
            TTimer* timer = first->second;
            Now = first->first.first;
            Due.erase(first);
            timer->Pending.reset();
            ++Fired;
            const std::function<void()> fire = timer->Fire;
            fire();
        }
        Now = until;
    }

    int Fired = 0; // timers that went off: the wake-ups

private:
    struct TTimer : TProbeTimer {
        explicit TTimer(TSimulatedTime& time) : Time(time) {}
        ~TTimer() override { Stop(); }
        void Start(int ms, std::function<void()> fire) override {
            Stop();
            Fire = std::move(fire);
            Pending = std::make_pair(Time.Now + ms, ++Time.Order);
            Time.Due.emplace(*Pending, this);
        }
        void Stop() override {
            if (Pending)
                Time.Due.erase(*Pending);
            Pending.reset();
        }
        bool Active() const override { return Pending.has_value(); }

        TSimulatedTime& Time;
        std::function<void()> Fire;
        std::optional<std::pair<std::int64_t, std::uint64_t>> Pending;
    };

    std::int64_t Now;
    std::uint64_t Order = 0; // timers due at the same time fire in the order they were started
    std::map<std::pair<std::int64_t, std::uint64_t>, TTimer*> Due;
};

// How a scripted target answers: after DelayMs, or never (the round's timeout ends it).
struct TScriptedAnswer {
    TProbeAnswer Answer;
    int DelayMs = 0;
};

// A prober whose targets answer as a script says, on simulated time; it records whom it asked.
class TScriptedProber : public TProber {
public:
    using TScript = std::function<std::optional<TScriptedAnswer>(const TProbeTarget& target)>;

    TScriptedProber(TSimulatedTime& time, TScript script)
        : Timer(time.MakeTimer()), Script(std::move(script)) {}

    void Start(const TProbeTarget& target, TDone done) override {
        Asked.push_back(target.Text);
        Timer->Stop();
        const std::optional<TScriptedAnswer> answer = Script(target);
        if (!answer)
            return;
        Timer->Start(answer->DelayMs, [done = std::move(done), reply = answer->Answer] { done(reply); });
    }
    void Cancel() override { Timer->Stop(); }

    std::vector<std::string> Asked;

private:
    std::unique_ptr<TProbeTimer> Timer;
    TScript Script;
};

inline TScriptedAnswer Answered(int rttMs) {
    return {{TAnswerKind::Answered, rttMs * 1000LL, {}}, rttMs};
}
inline TScriptedAnswer Failed(std::string why = "unreachable") {
    return {{TAnswerKind::NoAnswer, 0, std::move(why)}, 1};
}
inline TScriptedAnswer Refused(std::string why = "not permitted") {
    return {{TAnswerKind::NotProbed, 0, std::move(why)}, 0};
}

} // namespace tolvane::test
