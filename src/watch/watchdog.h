#pragma once

#include "core/check_outcome.h"
#include "core/internet_state.h"

#include <QDateTime>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tolvane {

// What the watchdog did or held back, and why: each is a log line and an event the history
// can follow.
struct TWatchdogNote {
    enum class TKind {
        Connect,            // a reconnect was sent; DownSeconds: how long the line was down
        Rest,               // the user disconnected: no reconnects until the next connect
        Resume,             // a connect ended the rest
        Refused,            // the router refused the credentials: no reconnects until a check succeeds
        HourlyCap,          // the hourly cap holds the next reconnect back
        DailyDisconnect,    // the daily reconnect began
        DailyConnect,       // and connects again
        InternetDisconnect, // the line up, the internet not reached for DownSeconds: disconnect
        InternetConnect,    // and connect again
    };
    TKind Kind = TKind::Connect;
    std::int64_t DownSeconds = 0;
    int Attempt = 0; // Connect, InternetDisconnect: the how-manieth try of this outage
    int Cap = 0;     // HourlyCap: the cap
};
// The log text of a note (UTF-8, with its leading space, without the time stamp).
std::string WatchdogNoteText(const TWatchdogNote& note);

struct TWatchdogOptions {
    bool Enabled = false;
    bool OnInternetDown = false; // reconnect a line that is up while the internet is not reached
    int DownSeconds = 120;
    int MaxPerHour = 4;
    int DailyMinute = -1;              // minute of the local day of the daily reconnect; -1: none
    std::int64_t MaxGapMs = 5 * 60000; // checks further apart than this leave the time between unwatched
};

inline constexpr int kWatchdogMinDownSeconds = 5;
inline constexpr std::int64_t kWatchdogMaxWaitMs = 30 * 60000; // the backoff's ceiling
inline constexpr std::int64_t kDailyDownBoundMs = 120000;      // the daily reconnect waits this long at most
inline constexpr std::int64_t kDailyCheckEveryMs = 3000;       // and checks this often meanwhile
inline constexpr int kDailyWindowMinutes = 10;                 // a daily reconnect missed by more is skipped

// "HH:MM" as a minute of the day, or -1 for an empty or unreadable value.
int ParseDailyMinute(const QString& text);

// The reconnect watchdog's schedule. It learns the line from the window's checks and sent
// commands and, asked at a moment, says what to send then and when to ask again. It sends a
// connect once the line has been seen down for DownSeconds, then again after twice the wait
// each time (up to 30 minutes), never more than MaxPerHour in any hour, never while a request
// is in flight or the line is changing, never after the router refused the credentials, and
// not at all after the user's own disconnect until the next connect.
// With OnInternetDown it also disconnects and connects again a line that reads up while probing
// has not reached the internet for DownSeconds, under the same rules: the wait doubling after
// each try, the hourly cap (shared), the rest, the refusal, and no request in flight.
class TWatchdog {
public:
    enum class TCommand { None, Connect, Disconnect, Check };
    struct TStep {
        TCommand Command = TCommand::None;
        std::vector<TWatchdogNote> Notes;
        std::int64_t WakeAtMs = -1; // ask again then (UTC ms); -1: at the next check or command
    };

    void Configure(const TWatchdogOptions& options);
    const TWatchdogOptions& Options() const { return Opts; }
    std::vector<TWatchdogNote> CheckEnded(const TCheckOutcome& check);
    std::vector<TWatchdogNote> PostEnded(const TCheckOutcome& post);
    std::vector<TWatchdogNote> CommandSent(bool connect, TCommandOrigin origin, std::int64_t nowMs);
    // The internet's state as probing tells it (Unknown while probing is paused or off).
    void InternetChanged(TInternetState state, std::int64_t nowMs);
    // now carries both the UTC moment and the local time of day (for the daily reconnect).
    TStep Tick(const QDateTime& now, bool requestInFlight);

    bool Resting() const { return Rest; }
    bool Refusing() const { return Refused; }

private:
    std::vector<TWatchdogNote> Refusal();
    void Reset();
    TStep DailyStep(const QDateTime& now, std::int64_t nowMs, bool busy, bool& handled);
    TStep InternetStep(std::int64_t nowMs, bool busy);
    bool CapReached(std::int64_t nowMs, TStep& step);

    TWatchdogOptions Opts;
    bool Watched = false; // a check has been seen
    std::int64_t LastCheckMs = 0;
    bool LastDown = false;       // the last check read the line down
    bool LastUp = false;         // ... up
    std::int64_t DownSince = -1; // first check of this outage that read the line down
    int Attempts = 0;            // reconnects sent in this outage
    std::int64_t LastAttemptMs = 0;
    std::int64_t UserConnectMs = -1; // the user's own connect: give it DownSeconds before trying
    std::deque<std::int64_t> Sent;   // reconnects of the last hour
    bool CapSaid = false;
    bool Rest = false;
    bool Refused = false;
    bool RefusalSaid = false;
    enum class TDaily { Idle, WaitingForDown } Daily = TDaily::Idle;
    std::int64_t DailyStartMs = 0;
    std::int64_t DailyDoneDay = -1; // local Julian day of the last daily reconnect
    bool CycleForInternet = false;  // the disconnect waiting for its connect is the internet's
    std::int64_t InternetDownSince = -1;
    int InternetAttempts = 0; // reconnects since the internet was last reached
    std::int64_t LastInternetAttemptMs = 0;
};

} // namespace tolvane
