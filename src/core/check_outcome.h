#pragma once

#include "core/line_vocabulary.h"

#include <cstdint>
#include <string>

namespace tolvane {

// What one request to the router came to, as the line monitor tells whoever follows it (the
// window, the history, the alerts, the watchdog, the desktop bus). Texts are UTF-8.
struct TCheckOutcome {
    TOutcomeKind Kind = TOutcomeKind::Error;
    int StateIndex = -1;                          // a check's success: 1-10 or -1; otherwise -1
    TLineCategory Category = TLineCategory::Down; // StateCategory(StateIndex); down for a failure or an error
    std::string StateName;   // a check's success: the name shown ("不明" for -1); else empty
    std::string Address;     // a check's success: the WAN address on the page, or empty
    int StatusCode = 0;      // the reply's status (0 when there was no reply)
    std::string Message;     // an error's message; else empty
    std::int64_t TimeMs = 0; // when the request ended: UTC milliseconds since the epoch
};

// What a check's outcome says of the line: its category when the page was read, else that the
// router refused or was not reached.
TLineCondition ConditionOf(const TCheckOutcome& outcome);

} // namespace tolvane
