#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// What a row of the history says. The numbers are stored in the file: never renumber.
enum class THistoryKind : int {
    Start = 1,    // watching began; the state is unknown until the first check
    Stop = 2,     // orderly stop: watched until here
    Lost = 3,     // the program ended without a stop: watched until here (its last heartbeat)
    Pause = 4,    // watching paused (sleep, clock set back): watched until here
    Resume = 5,   // watching resumed; the state is unknown until the next check
    Check = 6,    // a check found something other than the last one
    Address = 7,  // the WAN address changed
    Command = 8,  // a connect or disconnect was sent
    Internet = 9, // probing found the internet in another state (Detail: THistoryInternet)
};

// A check's outcome as stored.
enum class THistoryOutcome : int { Success = 0, Refused = 1, Unreachable = 2 };

// Detail of a Pause/Resume and of a Command.
enum THistoryDetail : int {
    kPauseSleep = 1,
    kPauseClockBack = 2,
    kPauseUnrecorded = 3, // watched, but the file took no writes: nothing is known of that time
    kCommandDisconnect = 0,
    kCommandConnect = 1,
    kCommandByWatchdog = 2,    // added to the connect/disconnect value
    kCommandByCommandLine = 4, // added: tolvanectl sent it, not the program that writes the rest
};

// The internet's state as an Internet row stores it. Unknown: probing stopped or has not decided;
// a login page is a portal in the way, the internet not reached.
enum THistoryInternet : int {
    kInternetUnknown = 0,
    kInternetReached = 1,
    kInternetDegraded = 2,
    kInternetNotReached = 3,
    kInternetLoginPage = 4,
};

struct THistoryEvent {
    std::int64_t TimeMs = 0; // UTC milliseconds since the epoch
    THistoryKind Kind = THistoryKind::Check;
    THistoryOutcome Outcome = THistoryOutcome::Success; // Check
    int StateIndex = -1;                                // Check (success)
    int Category = 0;                                   // Check: the category's number (CategoryNumber)
    std::string State;                                  // Check (success): the state's name, UTF-8
    int Status = 0;                                     // Check: the reply's status code, 0 without
    std::string Message;                                // Check (unreachable): why, UTF-8
    std::string Address;                                // Address: the new address, empty for none
    int Detail = 0;                                     // Pause/Resume, Command, Internet

    bool operator==(const THistoryEvent&) const = default;
};

} // namespace tolvane
