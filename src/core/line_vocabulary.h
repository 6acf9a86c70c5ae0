#pragma once

// The words every part of the program uses for what a check found and what it means: the
// history, the alerts, the watchdog, the hooks, the bus, the exports, tolvanectl and the window.
// Each kind has one function that names it; the ASCII names are what JSON, the environment of
// a hook and the metrics carry, so they never change.
namespace tolvane {

// What one request to the router came to.
enum class TOutcomeKind {
    Success, // the router answered (2xx): for a check, the line state was read
    Failure, // the router refused the request (status 400 and above), e.g. 401
    Error,   // the router was not reached, or the exchange broke off
};
// "success", "failure", "error".
const char* OutcomeKindName(TOutcomeKind kind);

// The state category of a line state. The numbers are what the bus, the history file, JSON
// and a hook's TOLVANE_CATEGORY carry: never renumber.
enum class TLineCategory { Down = 0, Changing = 1, Up = 2 };
int CategoryNumber(TLineCategory category);
// 1 changing, 2 up; any other number is down.
TLineCategory CategoryFromNumber(int number);

// What is known of the line at a moment. A check finds Up, Changing or Down in the page, or
// learns nothing of the line because the router refused it or was not reached; the history
// adds Manual for a line the user took down.
enum class TLineCondition {
    Unknown,     // nothing found yet
    Up,          // category up
    Changing,    // category changing: dialling, authenticating, disconnecting
    Down,        // category down, or no known state on the page
    Manual,      // down or changing after the user's own disconnect
    Refused,     // the router refused the request (401 and the like)
    Unreachable, // the router did not answer
};

// Who asked for a connect or a disconnect.
enum class TCommandOrigin {
    User,     // the window, its tray menu, the desktop bus, the command line
    Watchdog, // the program's own reconnect
};

// Kinds of incident in the history. Their numbers are not stored; their names are what the
// command line, the exports and the metrics give. InternetDown and InternetDegraded lie past the
// line: it read up while probing found the internet not reached (or a login page in the way), or
// reached but poorly.
enum class TIncidentKind {
    LineDown,
    RouterRefused,
    RouterUnreachable,
    ManualDisconnect,
    InternetDown,
    InternetDegraded
};
// "line-down", "router-refused", "router-unreachable", "manual-disconnect", "internet-down",
// "internet-degraded"; "" for a number that is no kind.
const char* IncidentKindName(TIncidentKind kind);

// An announced change; its name is TOLVANE_EVENT of a hook. The router's refusal, a router not
// reached, the line going down and the internet not reached or degraded are named as the
// incidents they begin; InternetUp ends either of the last two.
enum class TLineEvent {
    LineUp,
    LineDown,
    Changing,
    RouterRefused,
    RouterUnreachable,
    AddressChanged,
    InternetDown,
    InternetDegraded,
    InternetUp
};
const char* EventName(TLineEvent event);

} // namespace tolvane
