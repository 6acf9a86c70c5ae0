#include "history_recorder.h"

#include "history_compute.h"

#include "core/texts.h"

#include <QDateTime>
#include <QTimer>

#include <chrono>

namespace tolvane {
namespace {

constexpr int kTickMs = 15'000;
constexpr std::int64_t kSleepJumpMs = 30'000; // the wall clock ran ahead of the monotonic one
constexpr std::int64_t kClockBackMs = 10'000; // the wall clock fell behind the monotonic one
constexpr std::int64_t kCleanupMs = 86'400'000;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

void THistoryRecorder::Report(const QString& message) {
    if (!ProblemText.isEmpty())
        return;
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
            ProblemText.clear();
            Report(FromUtf8(Utf8With(TText::HistoryUnusable, again.what())));
        }
    }
}

// Every write goes through here: a damaged file is set aside and a new one started, any
// other failure is told once and the next write tries again.
std::optional<double> THistoryRecorder::Availability24h() {
    std::optional<double> ratio;
    Guard([&] {
        const std::int64_t now = Clock.WallMs();
        const std::int64_t since = now - kAvailabilitySpansMs[0];
        ratio = MakeHistoryReport(Store.LoadSince(since), Store.Heartbeat(), now, since, 0)
                    .Availability[0]
                    .Ratio();
    });
    return ratio;
}

void THistoryRecorder::Guard(const std::function<void()>& work) {
    if (!Store.IsOpen())
        return;
    try {
        work();
    } catch (const THistoryError& error) {
        if (!error.Damaged()) {
            Report(FromUtf8(Utf8With(TText::HistoryUnusable, error.what())));
            return;
        }
        OpenStore(); // sets the damaged file aside
        LastCheck.reset();
        LastAddress.reset();
        if (Store.IsOpen() && Watching) {
            try {
                THistoryEvent start;
                start.TimeMs = Clock.WallMs();
                start.Kind = THistoryKind::Start;
                Store.Append(start);
            } catch (const THistoryError&) {
                Store.Close();
            }
        }
    }
}

void THistoryRecorder::Write(const THistoryEvent& event) {
    bool written = false;
    Guard([&] {
        Store.Append(event);
        written = true;
    });
    if (written)
        emit Written();
}

void THistoryRecorder::Start(bool runTimer) {
    if (Watching)
        return;
    OpenStore();
    if (!Store.IsOpen())
        return;
    const std::int64_t now = Clock.WallMs();
    Guard([&] {
        // The run before ended without a stop (killed, crashed, power lost): it was watched
        // until its last sign of life.
        const auto last = Store.LastEvent();
        if (last && last->Kind != THistoryKind::Stop && last->Kind != THistoryKind::Lost) {
            THistoryEvent lost;
            lost.Kind = THistoryKind::Lost;
            lost.TimeMs = std::max(last->TimeMs, Store.Heartbeat());
            Store.Append(lost);
        }
        THistoryEvent start;
        start.Kind = THistoryKind::Start;
        start.TimeMs = now;
        Store.Append(start);
        Store.SetHeartbeat(now);
        if (KeepDays > 0)
            Store.RemoveBefore(now - static_cast<std::int64_t>(KeepDays) * 86'400'000);
    });
    Watching = true;
    LastWall = now;
    LastMonotonic = Clock.MonotonicMs();
    LastHeartbeatMonotonic = LastMonotonic;
    LastCleanupMonotonic = LastMonotonic;
    if (runTimer) {
        Timer = new QTimer(this);
        Timer->setInterval(kTickMs);
        connect(Timer, &QTimer::timeout, this, &THistoryRecorder::Tick);
        Timer->start();
    }
    emit Written();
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
        event.Category = outcome.Category;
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
        Write(event);
        LastCheck = event;
    }
    if (outcome.Kind == TOutcomeKind::Success && (!LastAddress || *LastAddress != outcome.Address)) {
        THistoryEvent address;
        address.Kind = THistoryKind::Address;
        address.TimeMs = event.TimeMs;
        address.Address = outcome.Address;
        Write(address);
        LastAddress = outcome.Address;
    }
}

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
        Guard([&] { Store.SetHeartbeat(Clock.WallMs()); });
    }
    if (monotonic - LastCleanupMonotonic >= kCleanupMs && KeepDays > 0) {
        LastCleanupMonotonic = monotonic;
        Guard([&] { Store.RemoveBefore(Clock.WallMs() - static_cast<std::int64_t>(KeepDays) * 86'400'000); });
    }
}

void THistoryRecorder::Stop() {
    if (!Watching)
        return;
    NoticeJump();
    THistoryEvent stop;
    stop.Kind = THistoryKind::Stop;
    stop.TimeMs = Clock.WallMs();
    Write(stop);
    Watching = false;
    if (Timer)
        Timer->stop();
    Store.Close();
}

} // namespace tolvane
