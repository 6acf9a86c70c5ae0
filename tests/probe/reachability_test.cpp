#include "probe/reachability.h"
#include "simulated_time.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane::test {
namespace {

// A TReachability on simulated time with a scripted prober, and what it told.
struct TRig {
    explicit TRig(TProbeConfig config, bool pingPermitted = false) {
        TReachability::TDeps deps;
        deps.Time = &Time;
        deps.PingPermitted = [pingPermitted] { return pingPermitted; };
        deps.MakeProber = [this](TProbeMethod method, const std::string&) {
            Methods.push_back(method);
            auto prober = std::make_unique<TScriptedProber>(Time, [this](const TProbeTarget& target) {
                return Script(target.Text, Time.NowMs() - Start);
            });
            Prober = prober.get();
            return prober;
        };
        Reach = std::make_unique<TReachability>(std::move(config), deps);
        QObject::connect(Reach.get(), &TReachability::StateChanged,
                         [this](TInternetState state, TInternetState) { States.push_back(state); });
        QObject::connect(Reach.get(), &TReachability::RoundDone,
                         [this](const TRoundReport& report) { Rounds.push_back(report); });
        QObject::connect(Reach.get(), &TReachability::QualityRow,
                         [this](const TQualityRow& row) { Rows.push_back(row); });
        QObject::connect(Reach.get(), &TReachability::Notice,
                         [this](const TProbeNotice& notice) { Notices.push_back(notice); });
    }

    // Seconds after the start at which each round began.
    std::vector<double> RoundStarts() const {
        std::vector<double> starts;
        for (const TRoundReport& r : Rounds)
            starts.push_back(static_cast<double>(r.Result.StartedMs - Start) / 1000.0);
        return starts;
    }
    int Count(TProbeNoticeKind kind) const {
        return static_cast<int>(std::count_if(Notices.begin(), Notices.end(),
                                              [kind](const TProbeNotice& n) { return n.Kind == kind; }));
    }

    TSimulatedTime Time;
    const std::int64_t Start = Time.NowMs();
    // By target text and milliseconds since the start: the answer, or none at all.
    std::function<std::optional<TScriptedAnswer>(const std::string& target, std::int64_t at)> Script =
        [](const std::string&, std::int64_t) { return Answered(5); };
    TScriptedProber* Prober = nullptr;
    std::vector<TProbeMethod> Methods;
    std::unique_ptr<TReachability> Reach;
    std::vector<TInternetState> States;
    std::vector<TRoundReport> Rounds;
    std::vector<TQualityRow> Rows;
    std::vector<TProbeNotice> Notices;
};

TProbeConfig Config(const std::string& targets = "a b c d") {
    TReachabilitySettings settings;
    settings.Enabled = true;
    settings.Targets = QString::fromStdString(targets);
    return ProbeConfigFrom(settings);
}

TEST(Reachability, RoundsRotateStopEarlyAndComeAnIntervalApart) {
    TRig rig(Config());
    rig.Reach->SetMayProbe(true);
    rig.Time.Advance(35'000);
    ASSERT_TRUE(rig.Prober);
    EXPECT_EQ(rig.Prober->Asked, (std::vector<std::string>{"a", "b", "b", "c", "c", "d", "d", "a"}));
    // Each round: two answers of 5 ms, then the interval.
    EXPECT_EQ(rig.RoundStarts(), (std::vector<double>{0, 10.01, 20.02, 30.03}));
    EXPECT_EQ(rig.States, (std::vector<TInternetState>{TInternetState::Normal}));
    EXPECT_EQ(rig.Methods, (std::vector<TProbeMethod>{TProbeMethod::Tcp}));
    // Between rounds the object waits on its timer alone: one wake-up a round, and one for
    // each answer the scripted targets give.
    EXPECT_EQ(rig.Time.Fired, 4 + 8);
}

TEST(Reachability, AnOutageIsConfirmedQuicklyAndItsLossesAreForgotten) {
    TRig rig(Config());
    // Nothing answers from 15 s to 40 s; each round then fails after three targets.
    rig.Script = [](const std::string&, std::int64_t at) {
        return at >= 15'000 && at < 40'000 ? Failed() : Answered(5);
    };
    rig.Reach->SetMayProbe(true);
    rig.Time.Advance(75'000);
    const std::vector<double> starts = rig.RoundStarts();
    // 0 and 10 up; 20 fails: 1 s, 2 s, 4 s, 8 s later, then the interval; 45 up again.
    EXPECT_EQ(starts,
              (std::vector<double>{0, 10.01, 20.02, 21.023, 23.026, 27.029, 35.032, 45.035, 55.045, 65.055}));
    EXPECT_EQ(rig.States, (std::vector<TInternetState>{TInternetState::Normal, TInternetState::Down,
                                                       TInternetState::Normal}));
    // Down after the third failed round in a row; up again after three good ones.
    EXPECT_EQ(rig.Rounds[4].State, TInternetState::Down);
    EXPECT_EQ(rig.Rounds[8].State, TInternetState::Down);
    EXPECT_EQ(rig.Rounds[9].State, TInternetState::Normal);
    EXPECT_EQ(rig.Rounds[9].Window.Sent, 2);
    EXPECT_EQ(rig.Rounds[9].Window.Received, 2);
    EXPECT_EQ(rig.Count(TProbeNoticeKind::TargetUnreliable), 0);
}

TEST(Reachability, ATargetThatFailsAloneIsMarkedNotCountedAsLoss) {
    TRig rig(Config());
    rig.Script = [](const std::string& target, std::int64_t at) {
        return target == "b" && at < 100'000 ? Failed("no route") : Answered(5);
    };
    rig.Reach->SetMayProbe(true);
    rig.Time.Advance(95'000);
    EXPECT_EQ(rig.States, (std::vector<TInternetState>{TInternetState::Normal}));
    ASSERT_EQ(rig.Count(TProbeNoticeKind::TargetUnreliable), 1);
    const auto marked = std::find_if(rig.Notices.begin(), rig.Notices.end(), [](const TProbeNotice& n) {
        return n.Kind == TProbeNoticeKind::TargetUnreliable;
    });
    EXPECT_EQ(marked->Target, "b");
    EXPECT_EQ(marked->Detail, "no route");
    EXPECT_EQ(rig.Rounds.back().Window.LossPercent(), 0.0);
    rig.Time.Advance(60'000);
    EXPECT_EQ(rig.Count(TProbeNoticeKind::TargetAnswersAgain), 1);
    EXPECT_EQ(rig.Count(TProbeNoticeKind::TargetUnreliable), 1);
}

TEST(Reachability, NothingProbesWhileNotAllowedOrNotEnabled) {
    TRig rig(Config());
    rig.Time.Advance(60'000);
    EXPECT_EQ(rig.Prober, nullptr); // not allowed yet: nothing made, nothing asked

    rig.Script = [](const std::string&, std::int64_t at) {
        return at < 80'000 ? std::optional(Answered(5)) : std::nullopt; // then silence
    };
    rig.Reach->SetMayProbe(true);
    rig.Time.Advance(21'000); // the third round waits for its first answer
    ASSERT_EQ(rig.States, (std::vector<TInternetState>{TInternetState::Normal}));
    const std::size_t asked = rig.Prober->Asked.size();
    rig.Reach->SetMayProbe(false); // e.g. the router reads the line as down
    EXPECT_EQ(rig.Reach->State(), TInternetState::Unknown);
    EXPECT_EQ(rig.States.back(), TInternetState::Unknown);
    EXPECT_EQ(rig.Rows.size(), 1u); // the minute so far, handed over
    EXPECT_EQ(rig.Rows[0].Stats.Sent, 4);
    rig.Time.Advance(600'000);
    EXPECT_EQ(rig.Prober->Asked.size(), asked);
    EXPECT_EQ(rig.Rounds.size(), 2u); // the abandoned round is never reported
    EXPECT_FALSE(rig.Reach->Probing());

    rig.Script = [](const std::string&, std::int64_t) { return Answered(5); };
    rig.Reach->SetMayProbe(true); // a round at once
    rig.Time.Advance(0);
    EXPECT_EQ(rig.Rounds.size(), 2u);
    rig.Time.Advance(10);
    EXPECT_EQ(rig.Rounds.size(), 3u);

    TProbeConfig off = Config();
    off.Enabled = false;
    rig.Reach->SetConfig(off);
    EXPECT_EQ(rig.Reach->State(), TInternetState::Unknown);
    rig.Time.Advance(600'000);
    EXPECT_EQ(rig.Rounds.size(), 3u);
}

TEST(Reachability, NetworkManagersChangeStartsARoundAtOnce) {
    TRig rig(Config());
    // Answers take half a second, so a round lasts one.
    rig.Script = [](const std::string&, std::int64_t) {
        return TScriptedAnswer{{TAnswerKind::Answered, 5'000, {}}, 500};
    };
    rig.Reach->SetMayProbe(true);
    rig.Reach->SetNetworkManagerOpinion(TNmConnectivity::Full); // its first word: no round
    rig.Time.Advance(3'000);
    ASSERT_EQ(rig.Rounds.size(), 1u);
    rig.Reach->SetNetworkManagerOpinion(TNmConnectivity::Limited);
    rig.Time.Advance(1'000);
    ASSERT_EQ(rig.Rounds.size(), 2u);
    EXPECT_EQ(rig.RoundStarts()[1], 3.0);
    // The next round runs from 14 s to 15 s; a change during it brings the one after it to
    // 16 s instead of 25 s.
    rig.Time.Advance(10'200);
    rig.Reach->SetNetworkManagerOpinion(TNmConnectivity::Full);
    rig.Time.Advance(3'000);
    EXPECT_EQ(rig.RoundStarts(), (std::vector<double>{0, 3, 14, 16}));
    // Each change is logged beside the program's own verdict.
    std::vector<std::pair<TNmConnectivity, TInternetState>> logged;
    for (const TProbeNotice& n : rig.Notices) {
        if (n.Kind == TProbeNoticeKind::NetworkManagerChanged)
            logged.emplace_back(n.Nm, n.State);
    }
    EXPECT_EQ(logged, (std::vector<std::pair<TNmConnectivity, TInternetState>>{
                          {TNmConnectivity::Full, TInternetState::Unknown},
                          {TNmConnectivity::Limited, TInternetState::Normal},
                          {TNmConnectivity::Full, TInternetState::Normal}}));
    rig.Reach->SetNetworkManagerOpinion(TNmConnectivity::Absent); // gone from the bus: no round
    rig.Time.Advance(100);
    EXPECT_EQ(rig.Rounds.size(), 4u);
}

TEST(Reachability, OneQualityRowAMinuteOnceTheMinuteIsOver) {
    TRig rig(Config());
    rig.Script = [](const std::string& target, std::int64_t) {
        return target == "a" ? Answered(20) : Answered(30);
    };
    const std::int64_t intoMinute = rig.Start % 60'000;
    rig.Time.Advance(60'000 - intoMinute); // start on a minute's edge
    const std::int64_t minute = rig.Time.NowMs();
    rig.Reach->SetMayProbe(true);
    rig.Time.Advance(150'000);
    ASSERT_EQ(rig.Rows.size(), 2u);
    EXPECT_EQ(rig.Rows[0].MinuteMs, minute);
    EXPECT_EQ(rig.Rows[1].MinuteMs, minute + 60'000);
    // Six rounds a minute (10 s plus 40-60 ms), two targets each.
    EXPECT_EQ(rig.Rows[0].Stats.Sent, 12);
    EXPECT_EQ(rig.Rows[0].Stats.Received, 12);
    EXPECT_EQ(rig.Rows[0].Stats.MinUs, 20'000);
    EXPECT_EQ(rig.Rows[0].Stats.MaxUs, 30'000);
    EXPECT_EQ(rig.Rows[0].Stats.JitterUs, 0);
}

TEST(Reachability, SlowAnswersDegradeAndRecover) {
    TProbeConfig config = Config();
    config.QualityWindowMs = 60'000;
    TRig rig(config);
    rig.Script = [](const std::string&, std::int64_t at) {
        return at < 60'000 ? Answered(300) : Answered(20);
    };
    rig.Reach->SetMayProbe(true);
    rig.Time.Advance(180'000);
    EXPECT_EQ(rig.States, (std::vector<TInternetState>{TInternetState::Normal, TInternetState::Degraded,
                                                       TInternetState::Normal}));
    // Degraded once ten probes were in the window (the fifth round).
    EXPECT_EQ(rig.Rounds[3].State, TInternetState::Normal);
    EXPECT_EQ(rig.Rounds[4].State, TInternetState::Degraded);
}

TEST(Reachability, WhatCannotBeProbedIsSaidOnce) {
    TProbeConfig config = Config();
    TRig rig(config, /*pingPermitted=*/true);
    rig.Script = [](const std::string&, std::int64_t) { return Refused("ping sockets are not permitted"); };
    rig.Reach->SetMayProbe(true);
    rig.Time.Advance(60'000);
    EXPECT_EQ(rig.Methods, (std::vector<TProbeMethod>{TProbeMethod::Icmp}));
    EXPECT_EQ(rig.Count(TProbeNoticeKind::AutoUsesTcp), 0);
    EXPECT_EQ(rig.Count(TProbeNoticeKind::CannotProbe), 1);
    EXPECT_TRUE(rig.States.empty()); // never anything but Unknown
    EXPECT_TRUE(rig.Rows.empty());   // nothing was sent
    // Rounds keep the interval: each asked all four and gave up.
    EXPECT_EQ(rig.RoundStarts(), (std::vector<double>{0, 10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(rig.Prober->Asked.size(), 7u * 3u);
}

TEST(Reachability, AutoWithoutPingSocketsSaysOnceThatItUsesTcp) {
    TProbeConfig config = Config();
    config.Problems = {"the method \"ping\" is none of auto, icmp, tcp, http; auto is used"};
    TRig rig(config);
    rig.Reach->SetMayProbe(true);
    rig.Time.Advance(1'000);
    rig.Reach->SetMayProbe(false);
    rig.Reach->SetMayProbe(true);
    rig.Time.Advance(1'000);
    EXPECT_EQ(rig.Count(TProbeNoticeKind::AutoUsesTcp), 1);
    EXPECT_EQ(rig.Count(TProbeNoticeKind::SettingsProblem), 1);
    EXPECT_EQ(rig.Reach->Method(), TProbeMethod::Tcp);
    // Ports for tcp: 443 unless given.
    ASSERT_FALSE(rig.Rounds.empty());
    EXPECT_EQ(rig.Rounds[0].Targets[0].Port, kDefaultTcpPort);
}

} // namespace
} // namespace tolvane::test
