#pragma once

#include "core/internet_state.h"
#include "probe/internet_judge.h"
#include "probe/probe_config.h"
#include "probe/probe_notice.h"
#include "probe/probe_round.h"
#include "probe/probe_time.h"
#include "probe/prober.h"
#include "probe/quality.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tolvane {

// One round as RoundDone tells it.
struct TRoundReport {
    TProbeMethod Method = TProbeMethod::Auto; // the one used (never Auto)
    std::vector<TProbeTarget> Targets;        // of this round; attempts index into it
    TRoundResult Result;
    TInternetState State = TInternetState::Unknown; // after the round
    TQualityStats Window;                           // the quality window after the round
};

// The internet's reachability, probed in rounds while it is enabled and allowed to.
//
// Inputs: the settings (SetConfig), whether probing may happen now (SetMayProbe: false while
// the router reads the line as down, while a connect or disconnect is in flight, while the
// machine sleeps; false until told otherwise), and NetworkManager's opinion, whose change
// starts a round at once.
// Outputs: StateChanged when the internet's state changes (to Unknown as soon as probing
// stops), RoundDone after every round, QualityRow for each minute of the wall clock in which
// something was sent (once the minute has ended, or probing stops), Notice for the log.
//
// One round at a time; a round tries the targets one after another from a start that moves on
// by one each round, and stops once its verdict is certain. The next round comes an interval
// after the end of the last, sooner after failed ones (NextRoundDelayMs). Between rounds the
// object waits on one timer and nothing else.
class TReachability : public QObject {
    Q_OBJECT
public:
    // What a test or a benchmark puts in place of the system.
    struct TDeps {
        TProbeTime* Time = nullptr; // null: the system's clock and QTimer
        std::function<std::unique_ptr<TProber>(TProbeMethod method, const std::string& httpResponse)>
            MakeProber;                      // empty: the real probers (MakeProber)
        std::function<bool()> PingPermitted; // empty: PingSocketsPermitted
    };

    explicit TReachability(TProbeConfig config, QObject* parent = nullptr)
        : TReachability(std::move(config), TDeps(), parent) {}
    TReachability(TProbeConfig config, TDeps deps, QObject* parent = nullptr);
    ~TReachability() override;

    // New settings: probing starts over (the state goes to Unknown), with what they allow.
    void SetConfig(TProbeConfig config);
    void SetMayProbe(bool may);
    void SetNetworkManagerOpinion(TNmConnectivity opinion);

    TInternetState State() const { return Judge.State(); }
    // The method rounds use (Auto resolved); Auto until probing first starts.
    TProbeMethod Method() const { return Used; }
    TNmConnectivity NetworkManagerOpinion() const { return Nm; }
    TQualityStats Quality() const { return Window.Stats(); }
    // Enabled, allowed, and a round running or waiting for its time.
    bool Probing() const;

signals:
    void StateChanged(tolvane::TInternetState state, tolvane::TInternetState previous);
    void RoundDone(const tolvane::TRoundReport& report);
    void QualityRow(const tolvane::TQualityRow& row);
    void Notice(const tolvane::TProbeNotice& notice);

private:
    void Update();
    void Stop();
    void StartRound();
    void OnRoundDone(TRoundResult result);
    void Schedule(int delayMs);
    void Say(TProbeNotice notice);
    void TellChange(TInternetState before);
    static TJudgeRules RulesOf(const TProbeConfig& config);

    TProbeConfig Config;
    TDeps Deps;
    TProbeTime& Time;
    std::unique_ptr<TProbeTimer> Timer;
    std::unique_ptr<TProber> Prober;
    std::unique_ptr<TProbeRound> Round;
    TProbeMethod Used = TProbeMethod::Auto;
    std::vector<TProbeTarget> Targets;
    TInternetJudge Judge;
    TQualityWindow Window;
    TMinuteRows Minutes;
    bool MayProbe = false;
    TNmConnectivity Nm = TNmConnectivity::Absent;
    int NextFirst = 0;
    bool RoundAgain = false;   // NetworkManager changed its mind during a round
    std::uint64_t Session = 0; // moves on whenever probing stops
    bool CannotProbeSaid = false;
    std::set<std::string> Unreliable; // targets marked in the log, by their text
};

} // namespace tolvane
