#include "probe/reachability.h"

#include "probe/icmp_prober.h"

#include <algorithm>

namespace tolvane {
namespace {

TProbeNotice MakeNotice(TProbeNoticeKind kind, std::string target = {}, std::string detail = {}) {
    TProbeNotice notice;
    notice.Kind = kind;
    notice.Target = std::move(target);
    notice.Detail = std::move(detail);
    return notice;
}

} // namespace

TJudgeRules TReachability::RulesOf(const TProbeConfig& config) {
    TJudgeRules rules;
    rules.DownRounds = config.DownRounds;
    rules.UpRounds = config.UpRounds;
    rules.DegradedLossPercent = config.DegradedLossPercent;
    rules.RecoveredLossPercent = config.RecoveredLossPercent;
    rules.DegradedRttMs = config.DegradedRttMs;
    rules.RecoveredRttMs = config.RecoveredRttMs;
    return rules;
}

TReachability::TReachability(TProbeConfig config, TDeps deps, QObject* parent)
    : QObject(parent), Config(std::move(config)), Deps(std::move(deps)),
      Time(Deps.Time ? *Deps.Time : SystemProbeTime()), Timer(Time.MakeTimer()), Judge(RulesOf(Config)),
      Window(Config.QualityWindowMs) {
    if (!Deps.MakeProber)
        Deps.MakeProber = [](TProbeMethod method, const std::string& httpResponse) {
            return MakeProber(method, httpResponse);
        };
    if (!Deps.PingPermitted)
        Deps.PingPermitted = PingSocketsPermitted;
}

TReachability::~TReachability() {
    // The round holds on to the prober.
    Round.reset();
}

void TReachability::SetConfig(TProbeConfig config) {
    Stop();
    Round.reset();
    Prober.reset();
    Used = TProbeMethod::Auto;
    Config = std::move(config);
    Judge = TInternetJudge(RulesOf(Config));
    Window = TQualityWindow(Config.QualityWindowMs);
    NextFirst = 0;
    CannotProbeSaid = false;
    Unreliable.clear();
    Update();
}

void TReachability::SetMayProbe(bool may) {
    if (may == MayProbe)
        return;
    MayProbe = may;
    Update();
}

void TReachability::SetNetworkManagerOpinion(TNmConnectivity opinion) {
    if (opinion == Nm)
        return;
    const TNmConnectivity before = Nm;
    Nm = opinion;
    TProbeNotice notice = MakeNotice(TProbeNoticeKind::NetworkManagerChanged);
    notice.Nm = Nm;
    notice.State = State();
    Say(notice);
    // Its first word, and its leaving the bus, are no news about the internet.
    if (before == TNmConnectivity::Absent || opinion == TNmConnectivity::Absent || !Probing())
        return;
    if (Round && Round->Running())
        RoundAgain = true;
    else
        Schedule(0);
}

bool TReachability::Probing() const {
    return Config.Enabled && MayProbe && ((Round && Round->Running()) || Timer->Active());
}

void TReachability::Update() {
    if (!Config.Enabled || !MayProbe) {
        Stop();
        return;
    }
    if ((Round && Round->Running()) || Timer->Active())
        return;
    if (!Prober) {
        // Said when probing starts with these settings: by then someone is listening.
        for (const std::string& problem : Config.Problems)
            Say(MakeNotice(TProbeNoticeKind::SettingsProblem, {}, problem));
        Used = ResolveMethod(Config.Method, Config.Method == TProbeMethod::Auto && Deps.PingPermitted());
        if (Config.Method == TProbeMethod::Auto && Used == TProbeMethod::Tcp)
            Say(MakeNotice(TProbeNoticeKind::AutoUsesTcp));
        Prober = Deps.MakeProber(Used, Config.HttpResponse);
        Round = std::make_unique<TProbeRound>(*Prober, Time);
        Targets = RoundTargets(Config, Used);
    }
    Schedule(0);
}

void TReachability::Stop() {
    ++Session;
    Timer->Stop();
    if (Round)
        Round->Abandon();
    RoundAgain = false;
    for (const TQualityRow& row : Minutes.Flush())
        emit QualityRow(row);
    Window.Clear();
    const TInternetState before = State();
    Judge.Reset();
    TellChange(before);
}

void TReachability::Schedule(int delayMs) {
    Timer->Start(delayMs, [this] { StartRound(); });
}

void TReachability::StartRound() {
    const int count = static_cast<int>(Targets.size());
    const int first = count == 0 ? 0 : NextFirst % count;
    NextFirst = count == 0 ? 0 : (first + 1) % count;
    Round->Run(Targets, first, Config.Reliability, Config.TimeoutMs,
               [this](TRoundResult result) { OnRoundDone(std::move(result)); });
}

void TReachability::OnRoundDone(TRoundResult result) {
    std::vector<TQualityRow> rows;
    std::vector<TProbeNotice> notices;
    for (const TAttempt& attempt : result.Attempts) {
        const TAnswerKind kind = attempt.Answer.Kind;
        if (kind == TAnswerKind::NotProbed)
            continue;
        const bool received = kind == TAnswerKind::Answered || kind == TAnswerKind::LoginPage;
        const TProbeSample sample{attempt.StartedMs, attempt.Target, received, attempt.Answer.RttUs};
        Window.Add(sample);
        for (const TQualityRow& row : Minutes.Add(sample))
            rows.push_back(row);
        // A target that fails while the round succeeds is its own trouble, not an outage.
        const std::string& target = Targets[static_cast<std::size_t>(attempt.Target)].Text;
        if (received && Unreliable.erase(target))
            notices.push_back(MakeNotice(TProbeNoticeKind::TargetAnswersAgain, target));
        else if (!received && result.Verdict == TRoundVerdict::Up && Unreliable.insert(target).second)
            notices.push_back(MakeNotice(TProbeNoticeKind::TargetUnreliable, target, attempt.Answer.Message));
    }
    if (result.Verdict == TRoundVerdict::NotProbed) {
        if (!CannotProbeSaid) {
            CannotProbeSaid = true;
            notices.push_back(MakeNotice(TProbeNoticeKind::CannotProbe, {},
                                         result.Attempts.empty() ? std::string("no target to probe")
                                                                 : result.Attempts.front().Answer.Message));
        }
    } else {
        CannotProbeSaid = false;
    }
    Window.Prune(result.EndedMs);
    const TInternetState before = State();
    const TInternetState after = Judge.Add(result.Verdict, Window.Stats());
    // Quality is a matter of a working internet only: an outage's losses are the outage.
    if (after != TInternetState::Normal && after != TInternetState::Degraded)
        Window.Clear();

    int delay = NextRoundDelayMs(Config.IntervalMs, Judge.FailedInRow());
    if (std::exchange(RoundAgain, false))
        delay = std::min(delay, 1000);
    Schedule(delay);

    // Whoever hears these may stop or reset the probing; what is left untold is then stale.
    const std::uint64_t session = Session;
    const TRoundReport report{Used, Targets, std::move(result), after, Window.Stats()};
    for (const TQualityRow& row : rows) {
        if (session == Session)
            emit QualityRow(row);
    }
    for (TProbeNotice& notice : notices) {
        if (session == Session)
            Say(std::move(notice));
    }
    if (session == Session)
        emit RoundDone(report);
    if (session == Session)
        TellChange(before);
}

// Tells of a change from `before` to the state now, if there is one.
void TReachability::TellChange(TInternetState before) {
    const TInternetState now = State();
    if (now == before)
        return;
    TProbeNotice notice = MakeNotice(TProbeNoticeKind::StateChanged);
    notice.State = now;
    notice.Previous = before;
    notice.Nm = Nm;
    Say(notice);
    emit StateChanged(now, before);
}

void TReachability::Say(TProbeNotice notice) {
    emit Notice(notice);
}

} // namespace tolvane
