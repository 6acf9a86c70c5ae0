#include "history_recorder.h"

#include "history_compute.h"

#include "core/texts.h"
#include "monitor/line_monitor.h"
#include "text/qt_text.h"

#include <QDateTime>
#include <QTimer>

#include <chrono>

namespace tolvane {
namespace {

constexpr int kTickMs = 15'000;
constexpr std::int64_t kSleepJumpMs = 30'000; // the wall clock ran ahead of the monotonic one
constexpr std::int64_t kClockBackMs = 10'000; // the wall clock fell behind the monotonic one
constexpr std::int64_t kCleanupMs = 86'400'000;
constexpr int kFirstRetryMs = 1000;
constexpr std::int64_t kTellFailureAfterMs = 60'000; // a lock held this long is worth saying
constexpr int kStopWaitMs = 2000;

bool SameFinding(const THistoryEvent& a, const THistoryEvent& b) {
    return a.Outcome == b.Outcome && a.StateIndex == b.StateIndex && a.Category == b.Category &&
           a.State == b.State && a.Status == b.Status && a.Message == b.Message;
}

} // namespace

THistoryClock THistoryClock::System() {
    return {[] { return QDateTime::currentMSecsSinceEpoch(); },
            [] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            }};
}

THistoryRecorder::THistoryRecorder(std::string path, int keepDays, THistoryClock clock, QObject* parent)
    : QObject(parent), FilePath(std::move(path)), KeepDays(keepDays), Clock(std::move(clock)) {}

THistoryRecorder::~THistoryRecorder() = default;

// Each thing is told once.
void THistoryRecorder::Report(const QString& message) {
    if (Told.contains(message))
        return;
    Told << message;
    ProblemText = message;
    emit ProblemFound(message);
}

void THistoryRecorder::OpenStore() {
    try {
        Store.Open(FilePath, THistoryStore::TMode::ReadWrite);
        // A damaged file can still open; its last row is where writing goes on.
        (void)Store.LastEvent();
    } catch (const THistoryError& error) {
        if (!error.Damaged()) {
            Store.Close();
            Report(FromUtf8(Utf8With(TText::HistoryUnusable, error.what())));
            return;
        }
        const std::string aside = Store.SetAside(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString());
        Report(FromUtf8(Utf8With(TText::HistoryDamaged, aside)));
        try {
            Store.Open(FilePath, THistoryStore::TMode::ReadWrite);
        } catch (const THistoryError& again) {
            Store.Close();
            Report(FromUtf8(Utf8With(TText::HistoryUnusable, again.what())));
        }
    }
    // The window's thread never waits for another program's lock: a write fails at once and
    // is tried again.
    Store.SetBusyTimeout(0);
}

void THistoryRecorder::StartAnew() {
    Pending.clear();
    PendingMinutes.clear();
    LastInternet = kInternetUnknown;
    PendingHeartbeat.reset();
    PendingCleanupBefore.reset();
    GaveUpAt.reset();
    LastCheck.reset();
    LastAddress.reset();
    OpenStore(); // sets the damaged file aside
    if (Store.IsOpen() && Watching) {
        THistoryEvent start;
        start.TimeMs = Clock.WallMs();
        start.Kind = THistoryKind::Start;
        Pending.push_back(start);
        PendingWriter = true;
    }
}

// Reads: a damaged file is set aside and a new one started; any other failure leaves the
// answer empty (the next reading tries again).
void THistoryRecorder::ReadGuard(const std::function<void()>& work) {
    if (!Store.IsOpen())
        return;
    try {
        work();
    } catch (const THistoryError& error) {
        if (error.Damaged())
            StartAnew();
    }
}

std::optional<double> THistoryRecorder::Availability24h() {
    std::optional<double> ratio;
    ReadGuard([&] {
        const std::int64_t now = Clock.WallMs();
        const std::int64_t since = now - kAvailabilitySpansMs[0];
        std::vector<THistoryEvent> events = Store.LoadSince(since);
        const std::vector<THistoryEvent> pending = PendingEvents();
        events.insert(events.end(), pending.begin(), pending.end());
        const std::int64_t heartbeat = std::max(Store.Heartbeat(), PendingHeartbeat.value_or(0));
        ratio = MakeHistoryReport(events, heartbeat, Watching, now, since, 0).Availability[0].Ratio();
    });
    return ratio;
}

std::vector<THistoryQuality> THistoryRecorder::PendingQuality() const {
    return {PendingMinutes.begin(), PendingMinutes.end()};
}

std::vector<THistoryEvent> THistoryRecorder::PendingEvents() const {
    std::vector<THistoryEvent> events(Pending.begin(), Pending.end());
    if (GaveUpAt) {
        THistoryEvent pause;
        pause.Kind = THistoryKind::Pause;
        pause.Detail = kPauseUnrecorded;
        pause.TimeMs = *GaveUpAt;
        events.push_back(pause);
    }
    return events;
}

void THistoryRecorder::GiveUp(std::int64_t timeMs) {
    GaveUpAt = timeMs;
    LastCheck.reset();
    LastAddress.reset();
    LastInternet = kInternetUnknown;
    Report(FromUtf8(
        Utf8With(TText::HistoryGaveUp,
                 QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss")).toStdString())));
    emit Written();
}

bool THistoryRecorder::Write(const THistoryEvent& event) {
    if (!Store.IsOpen() || GaveUpAt)
        return false;
    if (Pending.size() >= kMaxPending) {
        GiveUp(event.TimeMs);
        return false;
    }
    Pending.push_back(event);
    Flush();
    emit Written();
    return true;
}

void THistoryRecorder::Flush() {
    if (!Store.IsOpen() || (Pending.empty() && PendingMinutes.empty() && !PendingWriter &&
                            !PendingHeartbeat && !PendingCleanupBefore && !GaveUpAt))
        return;
    // The time that could not be kept is written as not watched, after what was kept.
    std::vector<THistoryEvent> gap;
    if (GaveUpAt) {
        gap.resize(2);
        gap[0].Kind = THistoryKind::Pause;
        gap[0].TimeMs = *GaveUpAt;
        gap[1].Kind = THistoryKind::Resume;
        gap[1].TimeMs = std::max(Clock.WallMs(), *GaveUpAt);
        gap[0].Detail = gap[1].Detail = kPauseUnrecorded;
    }
    try {
        Store.Begin();
        for (const THistoryEvent& event : Pending)
            Store.Append(event);
        for (const THistoryEvent& event : gap)
            Store.Append(event);
        for (const THistoryQuality& row : PendingMinutes)
            Store.AppendQuality(row);
        if (PendingWriter)
            Store.SetWriter(OwnProcessMark());
        if (PendingHeartbeat)
            Store.SetHeartbeat(*PendingHeartbeat);
        if (PendingCleanupBefore)
            Store.RemoveBefore(*PendingCleanupBefore);
        Store.Commit();
    } catch (const THistoryError& error) {
        Store.Rollback();
        WriteFailed(error);
        return;
    }
    Pending.clear();
    PendingMinutes.clear();
    PendingWriter = false;
    PendingHeartbeat.reset();
    PendingCleanupBefore.reset();
    GaveUpAt.reset();
    FailingSinceMonotonic = 0;
    RetryMs = 0;
    if (RetryTimer)
        RetryTimer->stop();
}

// A damaged file is set aside and a new one started; anything else (a lock, a full disk) is
// tried again, and told once when it lasts.
void THistoryRecorder::WriteFailed(const THistoryError& error) {
    if (error.Damaged()) {
        StartAnew();
        return;
    }
    const std::int64_t monotonic = Clock.MonotonicMs();
    if (!FailingSinceMonotonic)
        FailingSinceMonotonic = monotonic;
    else if (monotonic - FailingSinceMonotonic >= kTellFailureAfterMs)
        Report(FromUtf8(Utf8With(TText::HistoryWaiting, error.what())));
    if (RetryTimer && !RetryTimer->isActive()) {
        RetryMs = std::min(RetryMs ? RetryMs * 2 : kFirstRetryMs, kTickMs);
        RetryTimer->start(RetryMs);
    }
}

void THistoryRecorder::Start(bool runTimer) {
    if (Watching)
        return;
    OpenStore();
    if (!Store.IsOpen())
        return;
    const std::int64_t now = Clock.WallMs();
    std::optional<THistoryEvent> last;
    std::int64_t heartbeat = 0;
    ReadGuard([&] {
        last = Store.LastEvent();
        heartbeat = Store.Heartbeat();
    });
    // The run before ended without a stop (killed, crashed, power lost): it was watched
    // until its last sign of life.
    if (last && last->Kind != THistoryKind::Stop && last->Kind != THistoryKind::Lost) {
        THistoryEvent lost;
        lost.Kind = THistoryKind::Lost;
        lost.TimeMs = std::max(last->TimeMs, heartbeat);
        Pending.push_back(lost);
    }
    THistoryEvent start;
    start.Kind = THistoryKind::Start;
    start.TimeMs = now;
    Pending.push_back(start);
    PendingWriter = true;
    PendingHeartbeat = now;
    if (KeepDays > 0)
        PendingCleanupBefore = now - static_cast<std::int64_t>(KeepDays) * 86'400'000;
    Watching = true;
    LastInternet = kInternetUnknown;
    LastWall = now;
    LastMonotonic = Clock.MonotonicMs();
    LastHeartbeatMonotonic = LastMonotonic;
    LastCleanupMonotonic = LastMonotonic;
    if (runTimer) {
        Timer = new QTimer(this);
        Timer->setInterval(kTickMs);
        connect(Timer, &QTimer::timeout, this, &THistoryRecorder::Tick);
        Timer->start();
        RetryTimer = new QTimer(this);
        RetryTimer->setSingleShot(true);
        connect(RetryTimer, &QTimer::timeout, this, [this] { Flush(); });
    }
    Flush();
    emit Written();
}

void THistoryRecorder::Follow(TLineMonitor& monitor) {
    connect(&monitor, &TLineMonitor::CheckEnded, this, &THistoryRecorder::RecordCheck);
    connect(&monitor, &TLineMonitor::CommandSent, this, &THistoryRecorder::RecordCommand);
    connect(&monitor, &TLineMonitor::Stopped, this, &THistoryRecorder::Stop);
}

bool THistoryRecorder::NoticeJump() {
    const std::int64_t wall = Clock.WallMs();
    const std::int64_t monotonic = Clock.MonotonicMs();
    const std::int64_t wallStep = wall - LastWall;
    const std::int64_t monotonicStep = monotonic - LastMonotonic;
    const std::int64_t lastWatched = LastWall + monotonicStep;
    LastWall = wall;
    LastMonotonic = monotonic;
    if (Asleep)
        return false;
    int reason = 0;
    if (wallStep - monotonicStep > kSleepJumpMs)
        reason = kPauseSleep;
    else if (monotonicStep - wallStep > kClockBackMs)
        reason = kPauseClockBack;
    if (!reason)
        return false;
    THistoryEvent pause;
    pause.Kind = THistoryKind::Pause;
    pause.Detail = reason;
    pause.TimeMs = reason == kPauseSleep ? std::min(lastWatched, wall) : lastWatched;
    Write(pause);
    THistoryEvent resume = pause;
    resume.Kind = THistoryKind::Resume;
    resume.TimeMs = wall;
    Write(resume);
    LastCheck.reset();
    LastAddress.reset();
    LastInternet = kInternetUnknown;
    return true;
}

void THistoryRecorder::RecordCheck(const TCheckOutcome& outcome) {
    if (!Watching || !Store.IsOpen())
        return;
    NoticeJump();
    THistoryEvent event;
    event.Kind = THistoryKind::Check;
    event.TimeMs = outcome.TimeMs ? outcome.TimeMs : Clock.WallMs();
    event.Status = outcome.StatusCode;
    switch (outcome.Kind) {
    case TOutcomeKind::Success:
        event.Outcome = THistoryOutcome::Success;
        event.StateIndex = outcome.StateIndex;
        event.Category = CategoryNumber(outcome.Category);
        event.State = outcome.StateName;
        break;
    case TOutcomeKind::Failure:
        event.Outcome = THistoryOutcome::Refused;
        break;
    case TOutcomeKind::Error:
        event.Outcome = THistoryOutcome::Unreachable;
        event.Status = 0;
        event.Message = outcome.Message;
        break;
    }
    if (!LastCheck || !SameFinding(*LastCheck, event)) {
        if (Write(event))
            LastCheck = event;
        else
            LastCheck.reset();
    }
    if (outcome.Kind == TOutcomeKind::Success && (!LastAddress || *LastAddress != outcome.Address)) {
        THistoryEvent address;
        address.Kind = THistoryKind::Address;
        address.TimeMs = event.TimeMs;
        address.Address = outcome.Address;
        if (Write(address))
            LastAddress = outcome.Address;
        else
            LastAddress.reset();
    }
}

// The check after a command is written even when it finds what the one before found: it
// tells whether the command took, and where the user's own disconnect ends.
void THistoryRecorder::RecordCommand(bool connect, TCommandOrigin origin) {
    if (!Watching)
        return;
    NoticeJump();
    THistoryEvent event;
    event.Kind = THistoryKind::Command;
    event.TimeMs = Clock.WallMs();
    event.Detail = (connect ? kCommandConnect : kCommandDisconnect) +
                   (origin == TCommandOrigin::Watchdog ? kCommandByWatchdog : 0);
    Write(event);
    LastCheck.reset();
}

void THistoryRecorder::RecordInternet(TInternetState state, std::int64_t timeMs) {
    if (!Watching || !Store.IsOpen())
        return;
    NoticeJump();
    int detail = kInternetUnknown;
    switch (state) {
    case TInternetState::Normal:
        detail = kInternetReached;
        break;
    case TInternetState::Degraded:
        detail = kInternetDegraded;
        break;
    case TInternetState::Down:
        detail = kInternetNotReached;
        break;
    case TInternetState::LoginPage:
        detail = kInternetLoginPage;
        break;
    case TInternetState::Unknown:
        break;
    }
    // Every start of watching begins not knowing: a program that never probes writes nothing.
    if (detail == LastInternet)
        return;
    THistoryEvent event;
    event.Kind = THistoryKind::Internet;
    event.TimeMs = timeMs ? timeMs : Clock.WallMs();
    event.Detail = detail;
    LastInternet = Write(event) ? detail : kInternetUnknown;
}

void THistoryRecorder::RecordQuality(const THistoryQuality& row) {
    if (!Watching || !Store.IsOpen() || GaveUpAt)
        return;
    // As many minutes may wait as changes: more, and the time from here on is not kept.
    if (PendingMinutes.size() >= kMaxPending) {
        GiveUp(MinuteStartMs(row.MinuteMs));
        return;
    }
    PendingMinutes.push_back(row);
    Flush();
    emit Written();
}

void THistoryRecorder::Sleeping(bool sleeping) {
    if (!Watching || sleeping == Asleep)
        return;
    if (sleeping)
        NoticeJump();
    THistoryEvent event;
    event.Kind = sleeping ? THistoryKind::Pause : THistoryKind::Resume;
    event.Detail = kPauseSleep;
    event.TimeMs = Clock.WallMs();
    Write(event);
    Asleep = sleeping;
    LastCheck.reset();
    LastAddress.reset();
    LastInternet = kInternetUnknown;
    LastWall = event.TimeMs;
    LastMonotonic = Clock.MonotonicMs();
}

void THistoryRecorder::Tick() {
    if (!Watching)
        return;
    NoticeJump();
    const std::int64_t monotonic = Clock.MonotonicMs();
    if (monotonic - LastHeartbeatMonotonic >= kHeartbeatMs && !Asleep) {
        LastHeartbeatMonotonic = monotonic;
        PendingHeartbeat = Clock.WallMs();
    }
    if (monotonic - LastCleanupMonotonic >= kCleanupMs && KeepDays > 0) {
        LastCleanupMonotonic = monotonic;
        PendingCleanupBefore = Clock.WallMs() - static_cast<std::int64_t>(KeepDays) * 86'400'000;
    }
    Flush();
}

void THistoryRecorder::Stop() {
    if (!Watching)
        return;
    NoticeJump();
    // The program is ending: what waits may wait a little for another program's lock; what
    // still cannot be written is lost, and the next start marks the end at what was.
    Store.SetBusyTimeout(kStopWaitMs);
    if (GaveUpAt)
        Flush();
    THistoryEvent stop;
    stop.Kind = THistoryKind::Stop;
    stop.TimeMs = Clock.WallMs();
    Write(stop);
    Watching = false;
    if (Timer)
        Timer->stop();
    if (RetryTimer)
        RetryTimer->stop();
    Store.Close();
}

} // namespace tolvane
