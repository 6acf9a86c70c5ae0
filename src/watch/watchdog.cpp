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
        return Utf8With(TText::LogWatchConnect, DurationText(note.DownSeconds),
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
    if (Opts.DailyMinute < 0)
        Daily = TDaily::Idle;
}

std::vector<TWatchdogNote> TWatchdog::Refusal() {
    Refused = true;
    if (RefusalSaid || (!Opts.Enabled && Opts.DailyMinute < 0))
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
    if (origin == TCommandOrigin::User)
        Daily = TDaily::Idle; // the user took the line into their own hands
    if (connect) {
        if (origin == TCommandOrigin::User)
            UserConnectMs = nowMs;
        if (Rest) {
            Rest = false;
            if (Opts.Enabled)
                notes.push_back({TWatchdogNote::TKind::Resume});
        }
    } else if (origin == TCommandOrigin::User && !Rest) {
        Rest = true;
        if (Opts.Enabled)
            notes.push_back({TWatchdogNote::TKind::Rest});
    }
    return notes;
}

TWatchdog::TStep TWatchdog::DailyStep(const QDateTime& now, std::int64_t nowMs, bool busy, bool& handled) {
    TStep step;
    handled = false;
    if (Opts.DailyMinute < 0)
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
            Sent.push_back(nowMs);
            step.Command = TCommand::Connect;
            step.Notes.push_back({TWatchdogNote::TKind::DailyConnect});
            return step;
        }
        if (!busy && nowMs - LastCheckMs >= kDailyCheckEveryMs)
            step.Command = TCommand::Check;
        step.WakeAtMs = std::min(DailyStartMs + kDailyDownBoundMs, nowMs + kDailyCheckEveryMs);
        return step;
    }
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

TWatchdog::TStep TWatchdog::Tick(const QDateTime& now, bool requestInFlight) {
    const std::int64_t nowMs = now.toMSecsSinceEpoch();
    bool handled = false;
    TStep step = DailyStep(now, nowMs, requestInFlight, handled);
    if (handled)
        return step;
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
    while (!Sent.empty() && Sent.front() <= nowMs - kHourMs)
        Sent.pop_front();
    if (static_cast<int>(Sent.size()) >= Opts.MaxPerHour) {
        if (!std::exchange(CapSaid, true))
            step.Notes.push_back({TWatchdogNote::TKind::HourlyCap, 0, 0, Opts.MaxPerHour});
        wake(Sent.front() + kHourMs);
        return step;
    }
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
