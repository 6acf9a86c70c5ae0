#pragma once

#include "core/check_outcome.h"
#include "core/internet_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

// The kinds of incident that are outages (the user's own disconnect is not), in the order of
// TIncidentKind.
inline constexpr std::size_t kOutageKinds = 3;

struct TOutageFigures {
    std::int64_t Count = 0; // outages begun, over the whole history
    double Seconds = 0;     // their length, the one going on included
};

// The internet beyond the router, where a prober looks at it.
struct TInternetFigures {
    TInternetState State = TInternetState::Unknown;
    std::optional<double> RoundTripSeconds; // the last round's median, when any answer came
    std::optional<double> LossRatio;        // 0-1 over the quality window
    bool operator==(const TInternetFigures&) const = default;
};

// Probing reached the internet, well or poorly.
inline bool InternetReached(const TInternetFigures& f) {
    return f.State == TInternetState::Normal || f.State == TInternetState::Degraded;
}

// All the exports know: what the program knows after a check. The caller fills it and hands
// it over after each check (and whenever a figure changes); the exports keep no other state.
struct TExportSnapshot {
    // The last check as the window and tolvanectl tell it; Kind Error before the first one.
    TCheckOutcome LastCheck;
    bool Checked = false;          // a check has ended since the start
    double RequestSeconds = 0;     // how long the last check's request took
    std::int64_t LastChangeMs = 0; // when the line state last changed (UTC ms), 0: not known
    int IntervalSeconds = 0;       // the polling interval, 0: no automatic checks
    std::array<TOutageFigures, kOutageKinds> Outages; // by TIncidentKind
    // Share of the last 24 hours, 7 days and 30 days the line was up; none while nothing of
    // the span was watched.
    std::array<std::optional<double>, 3> Availability;
    std::int64_t ReconnectsByUser = 0;        // connects the user asked for, over the whole history
    std::int64_t ReconnectsByWatchdog = 0;    // connects the reconnect watchdog sent
    std::optional<TInternetFigures> Internet; // none while nothing probes the internet
};

// The line is up: the last check read a state of the up category.
inline bool LineUp(const TExportSnapshot& s) {
    return s.Checked && s.LastCheck.Kind == TOutcomeKind::Success &&
           s.LastCheck.Category == TLineCategory::Up;
}
// The router answered the last check with the page.
inline bool RouterUp(const TExportSnapshot& s) {
    return s.Checked && s.LastCheck.Kind == TOutcomeKind::Success;
}

} // namespace tolvane
