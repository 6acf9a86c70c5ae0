#include "watch/watchdog.h"

#include "core/texts.h"
#include "watch/calm_alerts.h"

#include <algorithm>
#include <utility>

namespace tolvane {
namespace {

constexpr std::int64_t kHourMs = 3600000;

} // namespace

std::string WatchdogNoteText(const TWatchdogNote& note) {
    using TKind = TWatchdogNote::TKind;
    switch (note.Kind) {
    case TKind::Connect:
        return Utf8With(TText::LogWatchConnect, DurationWords(note.DownSeconds),
                        std::to_string(std::max(1, note.Attempt)));
    case TKind::Rest:
        return std::string(Utf8(TText::LogWatchRest));
    case TKind::Resume:
        return std::string(Utf8(TText::LogWatchResume));
    case TKind::Refused:
        return std::string(Utf8(TText::LogWatchRefused));
    case TKind::HourlyCap:
        return Utf8With(TText::LogWatchCap, std::to_string(note.Cap));
    case TKind::DailyDisconnect:
        return std::string(Utf8(TText::LogDailyDisconnect));
    case TKind::DailyConnect:
        return std::string(Utf8(TText::LogDailyConnect));
    case TKind::InternetDisconnect:
        return Utf8With(TText::LogWatchInternetDisconnect, DurationWords(note.DownSeconds),
                        std::to_string(std::max(1, note.Attempt)));
    case TKind::InternetConnect:
        return std::string(Utf8(TText::LogWatchInternetConnect));
    }
    return {};
}

int ParseDailyMinute(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    const QTime time = QTime::fromString(trimmed, QStringLiteral("H:mm"));
    return time.isValid() ? time.hour() * 60 + time.minute() : -1;
}

void TWatchdog::Configure(const TWatchdogOptions& options) {
    Opts = options;
    Opts.DownSeconds = std::max(kWatchdogMinDownSeconds, Opts.DownSeconds);
    Opts.MaxPerHour = std::max(1, Opts.MaxPerHour);
    // A disconnect of the internet's waits for its connect whatever the settings now say.
    if (Opts.DailyMinute < 0 && !CycleForInternet)
        Daily = TDaily::Idle;
}

std::vector<TWatchdogNote> TWatchdog::Refusal() {
    Refused = true;
    if (RefusalSaid || (!Opts.Enabled && !Opts.OnInternetDown && Opts.DailyMinute < 0))
        return {};
    RefusalSaid = true;
    return {TWatchdogNote{TWatchdogNote::TKind::Refused}};
}

std::vector<TWatchdogNote> TWatchdog::CheckEnded(const TCheckOutcome& check) {
    // Checks far apart (asleep, suspended, the clock set) leave the time between unwatched:
    // an outage seen across such a gap starts again at the later check.
    if (Watched && (check.TimeMs < LastCheckMs || check.TimeMs - LastCheckMs > Opts.MaxGapMs)) {
        DownSince = -1;
        Attempts = 0;
    }
    Watched = true;
    LastCheckMs = check.TimeMs;
    LastDown = LastUp = false;
    switch (check.Kind) {
    case TOutcomeKind::Success:
        Refused = false;
        RefusalSaid = false;
        if (check.Category == TLineCategory::Down) {
            LastDown = true;
            if (DownSince < 0)
                DownSince = check.TimeMs;
        } else if (check.Category == TLineCategory::Up) {
            LastUp = true;
            DownSince = -1;
            Attempts = 0;
            CapSaid = false;
        }
        break;
    case TOutcomeKind::Failure:
        if (check.StatusCode == 401)
            return Refusal();
        break;
    case TOutcomeKind::Error:
        break;
    }
    return {};
}

std::vector<TWatchdogNote> TWatchdog::PostEnded(const TCheckOutcome& post) {
    if (post.Kind == TOutcomeKind::Failure && post.StatusCode == 401)
        return Refusal();
    return {};
}

std::vector<TWatchdogNote> TWatchdog::CommandSent(bool connect, TCommandOrigin origin, std::int64_t nowMs) {
    std::vector<TWatchdogNote> notes;
    if (origin == TCommandOrigin::User) {
        Daily = TDaily::Idle; // the user took the line into their own hands
        CycleForInternet = false;
    }
    if (connect) {
        if (origin == TCommandOrigin::User)
            UserConnectMs = nowMs;
        if (Rest) {
            Rest = false;
            if (Opts.Enabled || Opts.OnInternetDown)
                notes.push_back({TWatchdogNote::TKind::Resume});
        }
    } else if (origin == TCommandOrigin::User && !Rest) {
        Rest = true;
        if (Opts.Enabled || Opts.OnInternetDown)
            notes.push_back({TWatchdogNote::TKind::Rest});
    }
    return notes;
}

TWatchdog::TStep TWatchdog::DailyStep(const QDateTime& now, std::int64_t nowMs, bool busy, bool& handled) {
    TStep step;
    handled = false;
    if (Opts.DailyMinute < 0 && Daily == TDaily::Idle)
        return step;
    if (Daily == TDaily::WaitingForDown) {
        handled = true;
        const bool seenDown = LastDown && LastCheckMs >= DailyStartMs;
        if (seenDown || nowMs - DailyStartMs >= kDailyDownBoundMs) {
            if (busy)
                return step; // asked again when the request ends
            Daily = TDaily::Idle;
            Attempts = std::max(Attempts, 1);
            LastAttemptMs = nowMs;
            step.Command = TCommand::Connect;
            // The internet's reconnect counted against the cap when it disconnected.
            if (std::exchange(CycleForInternet, false)) {
                step.Notes.push_back({TWatchdogNote::TKind::InternetConnect});
            } else {
                Sent.push_back(nowMs);
                step.Notes.push_back({TWatchdogNote::TKind::DailyConnect});
            }
            return step;
        }
        if (!busy && nowMs - LastCheckMs >= kDailyCheckEveryMs)
            step.Command = TCommand::Check;
        step.WakeAtMs = std::min(DailyStartMs + kDailyDownBoundMs, nowMs + kDailyCheckEveryMs);
        return step;
    }
    if (Opts.DailyMinute < 0)
        return step;
    const QTime time = now.time();
    const int minute = time.hour() * 60 + time.minute();
    const std::int64_t day = now.date().toJulianDay();
    if (day != DailyDoneDay && minute >= Opts.DailyMinute &&
        minute < Opts.DailyMinute + kDailyWindowMinutes) {
        const bool fresh = Watched && nowMs >= LastCheckMs && nowMs - LastCheckMs <= Opts.MaxGapMs;
        if (LastUp && fresh && !Rest && !Refused) {
            handled = true;
            if (busy)
                return step;
            DailyDoneDay = day;
            Daily = TDaily::WaitingForDown;
            DailyStartMs = nowMs;
            step.Command = TCommand::Disconnect;
            step.Notes.push_back({TWatchdogNote::TKind::DailyDisconnect});
            step.WakeAtMs = nowMs + kDailyCheckEveryMs;
            return step;
        }
        DailyDoneDay = day; // a line that is not up has no session to refresh
    }
    const int until =
        minute < Opts.DailyMinute ? Opts.DailyMinute - minute : 24 * 60 - minute + Opts.DailyMinute;
    const std::int64_t intoMinute = time.second() * 1000 + time.msec();
    step.WakeAtMs = nowMs - intoMinute + std::int64_t(until) * 60000;
    return step;
}

void TWatchdog::InternetChanged(TInternetState state, std::int64_t nowMs) {
    switch (state) {
    case TInternetState::Down:
        if (InternetDownSince < 0)
            InternetDownSince = nowMs;
        break;
    case TInternetState::Normal:
    case TInternetState::Degraded:
        InternetDownSince = -1;
        InternetAttempts = 0;
        break;
    case TInternetState::LoginPage: // a portal wants a login, which a reconnect does not give
    case TInternetState::Unknown:   // not probed: the time from here is nobody's knowledge
        InternetDownSince = -1;
        break;
    }
}

bool TWatchdog::CapReached(std::int64_t nowMs, TStep& step) {
    while (!Sent.empty() && Sent.front() <= nowMs - kHourMs)
        Sent.pop_front();
    if (static_cast<int>(Sent.size()) < Opts.MaxPerHour)
        return false;
    if (!std::exchange(CapSaid, true))
        step.Notes.push_back({TWatchdogNote::TKind::HourlyCap, 0, 0, Opts.MaxPerHour});
    if (step.WakeAtMs < 0 || Sent.front() + kHourMs < step.WakeAtMs)
        step.WakeAtMs = Sent.front() + kHourMs;
    return true;
}

TWatchdog::TStep TWatchdog::InternetStep(std::int64_t nowMs, bool busy) {
    TStep step;
    if (!Opts.OnInternetDown || Rest || Refused || !LastUp || InternetDownSince < 0)
        return step;
    if (nowMs < LastCheckMs || nowMs - LastCheckMs > Opts.MaxGapMs)
        return step; // not watched lately: the next check decides
    const std::int64_t waitMs = std::int64_t(Opts.DownSeconds) * 1000;
    std::int64_t due = InternetDownSince + waitMs;
    if (InternetAttempts > 0)
        due = std::max(due, LastInternetAttemptMs +
                                std::min(waitMs << std::min(InternetAttempts, 20), kWatchdogMaxWaitMs));
    if (UserConnectMs >= 0)
        due = std::max(due, UserConnectMs + waitMs);
    if (nowMs < due) {
        step.WakeAtMs = due;
        return step;
    }
    if (CapReached(nowMs, step) || busy)
        return step; // a request in flight: asked again when it ends
    ++InternetAttempts;
    LastInternetAttemptMs = nowMs;
    Sent.push_back(nowMs);
    CapSaid = false;
    Daily = TDaily::WaitingForDown;
    CycleForInternet = true;
    DailyStartMs = nowMs;
    step.Command = TCommand::Disconnect;
    step.Notes.push_back(
        {TWatchdogNote::TKind::InternetDisconnect, (nowMs - InternetDownSince) / 1000, InternetAttempts, 0});
    step.WakeAtMs = nowMs + kDailyCheckEveryMs;
    return step;
}

TWatchdog::TStep TWatchdog::Tick(const QDateTime& now, bool requestInFlight) {
    const std::int64_t nowMs = now.toMSecsSinceEpoch();
    bool handled = false;
    TStep step = DailyStep(now, nowMs, requestInFlight, handled);
    if (handled)
        return step;
    // The internet's reconnect is for a line that is up, the line's for one that is down.
    if (TStep internet = InternetStep(nowMs, requestInFlight);
        internet.Command != TCommand::None || !internet.Notes.empty() || internet.WakeAtMs >= 0) {
        if (step.WakeAtMs >= 0 && (internet.WakeAtMs < 0 || step.WakeAtMs < internet.WakeAtMs))
            internet.WakeAtMs = step.WakeAtMs;
        return internet;
    }
    const auto wake = [&step](std::int64_t at) {
        if (step.WakeAtMs < 0 || at < step.WakeAtMs)
            step.WakeAtMs = at;
    };
    if (!Opts.Enabled || Rest || Refused || !LastDown || DownSince < 0)
        return step;
    if (nowMs < LastCheckMs || nowMs - LastCheckMs > Opts.MaxGapMs)
        return step; // not watched lately: the next check decides
    const std::int64_t waitMs = std::int64_t(Opts.DownSeconds) * 1000;
    const std::int64_t due =
        Attempts == 0 ? DownSince + waitMs
                      : LastAttemptMs + std::min(waitMs << std::min(Attempts, 20), kWatchdogMaxWaitMs);
    const std::int64_t earliest = UserConnectMs < 0 ? due : std::max(due, UserConnectMs + waitMs);
    if (nowMs < earliest) {
        wake(earliest);
        return step;
    }
    if (CapReached(nowMs, step))
        return step;
    if (requestInFlight)
        return step; // asked again when the request ends
    ++Attempts;
    LastAttemptMs = nowMs;
    Sent.push_back(nowMs);
    CapSaid = false;
    step.Command = TCommand::Connect;
    step.Notes.push_back({TWatchdogNote::TKind::Connect, (nowMs - DownSince) / 1000, Attempts, 0});
    return step;
}

} // namespace tolvane
