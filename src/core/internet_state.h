#pragma once

#include "core/check_outcome.h"

#include <string_view>

namespace tolvane {

// What probing says of the internet beyond the router.
enum class TInternetState {
    Unknown,   // not probed, or not decided yet (off, paused, asleep, just started)
    Normal,    // reached, and the quality is within bounds
    Degraded,  // reached, but losing too many probes or answering too slowly
    Down,      // not reached, confirmed over several rounds
    LoginPage, // an HTTP check got a page other than the expected one (a captive portal)
};

// Where a fault is, from the router's reading and the internet's state together.
enum class TFaultLocation {
    None,        // nothing wrong, or nothing the two readings can place
    HomeNetwork, // the router is not reached from this machine
    Line,        // the router says the line is not up
    BeyondLine,  // the line is up, but the internet is not reached
    Quality,     // the internet is reached, but poorly
};

// router: what the last check of the router found (ConditionOf), Unknown before the first.
TFaultLocation LocateFault(TLineCondition router, TInternetState internet);

// Japanese names for the window (UTF-8) and stable ASCII names for JSON, metrics and hooks.
std::string_view InternetStateText(TInternetState state);
std::string_view InternetStateName(TInternetState state);
std::string_view FaultLocationText(TFaultLocation location);
std::string_view FaultLocationName(TFaultLocation location);

} // namespace tolvane
