#pragma once

#include "core/check_outcome.h"
#include "core/internet_state.h"
#include "history_compute.h"
#include "history_event.h"
#include "history_store.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QTimer;

namespace tolvane {

class TLineMonitor;

// The clocks the recorder reads; tests give their own.
struct THistoryClock {
    std::function<std::int64_t()> WallMs;      // UTC milliseconds since the epoch
    std::function<std::int64_t()> MonotonicMs; // stands still while the machine sleeps
    static THistoryClock System();
};

// Writes what the line monitor's checks find into the history: only changes, a heartbeat every
// two minutes while nothing changes, and the times not watched (start, stop, sleep, clock
// set back). A file that cannot be used never stops the program: the recorder says so once
// (Problem) and goes on without history, or with a new file when the old one was damaged.
//
// The program never waits for the file: a write that finds it locked by another program, or
// the disk full, fails at once and waits in order, with its own time, to be written again
// (from a timer, and with the next change); readers add what waits to what they read. When
// too much waits, the recorder keeps no more until the file takes writes again, and writes
// the time in between as not watched.
class THistoryRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxPending = 2000;

    THistoryRecorder(std::string path, int keepDays, THistoryClock clock = THistoryClock::System(),
                     QObject* parent = nullptr);
    ~THistoryRecorder() override;

    // Opens the file and marks the start of watching (and where a run that ended without a
    // stop was last seen). Runs the timer for the heartbeat unless told not to (tests).
    void Start(bool runTimer = true);
    // Records the monitor's checks and commands, and an orderly stop when it stops.
    void Follow(TLineMonitor& monitor);
    void RecordCheck(const TCheckOutcome& outcome);
    void RecordCommand(bool connect, TCommandOrigin origin);
    // Probing found the internet in this state (Unknown: probing stopped or has not decided);
    // only changes are written, and nothing until probing first tells something. The incidents
    // past the line are made from these and the line's checks when the history is read.
    void RecordInternet(TInternetState state, std::int64_t timeMs = 0);
    // A minute of probing, its figures made by the probing (QualityOfMinute); one row per
    // minute, written like the changes.
    void RecordQuality(const THistoryQuality& row);
    void Stop();
    // The machine is about to sleep (true) or has woken (false).
    void Sleeping(bool sleeping);
    // What the timer calls: notices sleep and a clock set back, writes the heartbeat when due,
    // removes old records once a day.
    void Tick();

    // The share of the last 24 hours that the line was up, from what has been written and what
    // waits; none while the line's state was not known in that time or there is no file.
    std::optional<double> Availability24h();
    // What waits to be written, in order; a time from which nothing was kept ends in a pause.
    std::vector<THistoryEvent> PendingEvents() const;
    std::vector<THistoryQuality> PendingQuality() const;

    bool Active() const { return Store.IsOpen(); }
    const std::string& Path() const { return FilePath; }
    QString Problem() const { return ProblemText; } // empty, or what went wrong with the file

signals:
    void Written(); // something was written: readers may look again
    void ProblemFound(const QString& message);

private:
    bool Write(const THistoryEvent& event); // false when it could not be kept
    void GiveUp(std::int64_t timeMs);       // too much waits: nothing more is kept from timeMs
    void Flush();                           // writes what waits, all or nothing
    void WriteFailed(const THistoryError& error);
    void ReadGuard(const std::function<void()>& work);
    void Report(const QString& message);
    void OpenStore();
    void StartAnew();  // the file was damaged and set aside: a new record begins
    bool NoticeJump(); // true when a pause and resume were written

    std::string FilePath;
    int KeepDays;
    THistoryClock Clock;
    THistoryStore Store;
    QTimer* Timer = nullptr;
    QTimer* RetryTimer = nullptr;
    int RetryMs = 0;
    QString ProblemText;
    QStringList Told;
    // What waits for the file, written in one transaction in this order.
    std::deque<THistoryEvent> Pending;
    std::deque<THistoryQuality> PendingMinutes;
    bool PendingWriter = false;
    std::optional<std::int64_t> PendingHeartbeat;
    std::optional<std::int64_t> PendingCleanupBefore;
    std::optional<std::int64_t> GaveUpAt;   // nothing kept from this time on
    std::int64_t FailingSinceMonotonic = 0; // 0 while writes land
    bool Watching = false;
    bool Asleep = false;
    std::optional<THistoryEvent> LastCheck; // what the last written check found
    std::optional<std::string> LastAddress;
    int LastInternet = kInternetUnknown; // what the last written internet row said
    std::int64_t LastWall = 0;
    std::int64_t LastMonotonic = 0;
    std::int64_t LastHeartbeatMonotonic = 0;
    std::int64_t LastCleanupMonotonic = 0;
};

} // namespace tolvane
