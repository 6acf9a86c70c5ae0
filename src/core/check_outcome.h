#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// What one request to the router came to, as the window tells whoever follows it (the
// history, the alerts, the watchdog, the desktop bus). Texts are UTF-8.
enum class TOutcomeKind {
    Success, // the router answered (2xx): for a check, the line state was read
    Failure, // the router refused the request (status 400 and above), e.g. 401
    Error,   // the router was not reached, or the exchange broke off
};

struct TCheckOutcome {
    TOutcomeKind Kind = TOutcomeKind::Error;
    int StateIndex = -1;     // a check's success: 1-10 or -1; otherwise -1
    int Category = 0;        // StateCategory(StateIndex); 0 for a failure or an error
    std::string StateName;   // a check's success: the name shown ("不明" for -1); else empty
    std::string Address;     // a check's success: the WAN address on the page, or empty
    int StatusCode = 0;      // the reply's status (0 when there was no reply)
    std::string Message;     // an error's message; else empty
    std::int64_t TimeMs = 0; // when the request ended: UTC milliseconds since the epoch
};

// Who asked for a connect or a disconnect.
enum class TCommandOrigin {
    User,     // the window, its tray menu, the desktop bus, the command line
    Watchdog, // the program's own reconnect
};

} // namespace tolvane
