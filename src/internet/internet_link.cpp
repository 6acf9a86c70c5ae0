#include "internet/internet_link.h"

#include "core/round_trips.h"
#include "history/history_recorder.h"
#include "monitor/line_monitor.h"
#include "text/qt_text.h"
#include "watch/line_watch.h"

namespace tolvane {

TInternetLink::TInternetLink(TLineMonitor& monitor, TLineWatch* watch, THistoryRecorder* recorder,
                             const TReachabilitySettings& settings, TInternetLinkOptions options,
                             QObject* parent)
    : QObject(parent), Monitor(monitor), Watch(watch), Recorder(recorder), Options(std::move(options)),
      Settings(settings) {
    Reach = new TReachability(ProbeConfigFrom(Settings), Options.Probe, this);
    connect(Reach, &TReachability::RoundDone, this, &TInternetLink::OnRoundDone);
    connect(Reach, &TReachability::StateChanged, this, &TInternetLink::OnStateChanged);
    connect(Reach, &TReachability::QualityRow, this, &TInternetLink::OnQualityRow);
    connect(Reach, &TReachability::Notice, this,
            [this](const TProbeNotice& notice) { emit Logged(FromUtf8(ProbeNoticeText(notice))); });
    Follow();
    Apply();
}

TInternetLink::~TInternetLink() = default;

void TInternetLink::Follow() {
    if (const std::optional<TCheckOutcome>& reading = Monitor.LastReading())
        LineUp = reading->Category == TLineCategory::Up;
    connect(&Monitor, &TLineMonitor::CheckEnded, this, [this](const TCheckOutcome& check) {
        // A refusal or no reply tells nothing of the line: what was read last holds.
        if (check.Kind == TOutcomeKind::Success)
            LineUp = check.Category == TLineCategory::Up;
        UpdateMayProbe();
    });
    connect(&Monitor, &TLineMonitor::CommandSent, this, [this] {
        InFlight = true;
        UpdateMayProbe();
    });
    connect(&Monitor, &TLineMonitor::PostEnded, this, [this] {
        InFlight = false;
        UpdateMayProbe();
    });
    connect(&Monitor, &TLineMonitor::Stopped, this, [this] {
        Ended = true;
        UpdateMayProbe();
    });
}

void TInternetLink::Configure(const TReachabilitySettings& settings) {
    if (Settings == settings)
        return;
    Settings = settings;
    Reach->SetConfig(ProbeConfigFrom(Settings));
    Apply();
}

void TInternetLink::Apply() {
    // The system bus is asked only once the user wants the internet probed, and once.
    if (Settings.Enabled && !BusAsked) {
        BusAsked = true;
        if (Options.Bus.Sleep)
            SleepFollower = Options.Bus.Sleep([this](bool sleeping) { SetSleeping(sleeping); });
        if (Options.Bus.Nm)
            NmFollower = Options.Bus.Nm([this](TNmConnectivity opinion) {
                Reach->SetNetworkManagerOpinion(opinion);
                emit Changed();
            });
    }
    RoundTripUs.reset();
    LossPercent.reset();
    UpdateMayProbe();
    emit Changed();
}

void TInternetLink::SetSleeping(bool sleeping) {
    Asleep = sleeping;
    UpdateMayProbe();
}

void TInternetLink::UpdateMayProbe() {
    Reach->SetMayProbe(Settings.Enabled && LineUp && !InFlight && !Asleep && !Ended);
}

TInternetReading TInternetLink::Reading() const {
    TInternetReading reading;
    reading.Enabled = Settings.Enabled;
    reading.State = Reach->State();
    reading.RoundTripUs = RoundTripUs;
    reading.LossPercent = LossPercent;
    reading.Nm = Reach->NetworkManagerOpinion();
    return reading;
}

TFaultLocation TInternetLink::Fault() const {
    const std::optional<TCheckOutcome>& reading = Monitor.LastReading();
    return LocateFault(reading ? ConditionOf(*reading) : TLineCondition::Unknown, Reach->State());
}

void TInternetLink::OnRoundDone(const TRoundReport& report) {
    std::vector<std::int64_t> rtts;
    for (const TAttempt& attempt : report.Result.Attempts) {
        if (attempt.Answer.Kind == TAnswerKind::Answered || attempt.Answer.Kind == TAnswerKind::LoginPage)
            rtts.push_back(attempt.Answer.RttUs);
    }
    if (!rtts.empty())
        RoundTripUs = RoundTripOrder(std::move(rtts)).MedianUs;
    else if (report.Result.Verdict != TRoundVerdict::NotProbed)
        RoundTripUs.reset(); // nothing came back: the last figure would be a claim
    if (report.Window.Sent > 0)
        LossPercent = report.Window.LossPercent();
    if (Watch)
        Watch->InternetObserved(report.State);
    emit Changed();
}

void TInternetLink::OnStateChanged(TInternetState state, TInternetState previous) {
    if (Recorder)
        Recorder->RecordInternet(state);
    if (state == TInternetState::Unknown) {
        // Paused or stopped: the figures were of a probing that is over.
        RoundTripUs.reset();
        LossPercent.reset();
        if (Watch)
            Watch->InternetObserved(state);
    }
    emit StateChanged(state, previous);
    emit Changed();
}

void TInternetLink::OnQualityRow(const TQualityRow& row) {
    if (!Recorder)
        return;
    Recorder->RecordQuality(QualityOfMinute(row.MinuteMs, row.Stats));
}

} // namespace tolvane
