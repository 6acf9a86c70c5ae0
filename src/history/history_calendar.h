#pragma once

#include "history_compute.h"

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

// The history by the calendar of local time: months, days, the time axis and the share of
// downtime. Plain functions over spans and incidents; the time zone is the process's (TZ).
namespace tolvane {

constexpr std::int64_t kDayMs = 86'400'000;

struct TMonth {
    int Year = 1970;
    int Month = 1; // 1-12
    auto operator<=>(const TMonth&) const = default;
};

TMonth MonthOf(std::int64_t ms);
TMonth AddMonths(TMonth month, int count);
int DaysIn(TMonth month);
// Local midnight at the start of the day (1 = the first) of the month; days past the end
// run on into the next month.
std::int64_t DayStartMs(TMonth month, int day);
inline std::int64_t MonthStartMs(TMonth month) {
    return DayStartMs(month, 1);
}
// The oldest month that still holds kept history.
TMonth FirstKeptMonth(std::int64_t nowMs, int keepDays);

// What the downtime of a span adds up to: the time the line was known not to be up (counted
// time less up-time, so that it and the availability tell one story), and the line's outages
// (the drops of the line-down incidents that touch the span). The user's own disconnects and
// time the router did not tell the state are neither.
struct TDowntime {
    std::int64_t DownMs = 0;
    int Outages = 0;
};
TDowntime DowntimeOf(const TAvailability& availability, const std::vector<TIncident>& incidents,
                     std::int64_t fromMs, std::int64_t toMs);

// A day as the month shows it: the bar's colour comes from its class. Unknown: watched, but
// the line's state was never known (router not reached or refusing, or only the user's own
// disconnect).
enum class TDayClass { Unwatched, Unknown, Full, Minor, Major };
constexpr double kMinorShare = 0.99; // at least this share up is a minor day
TDayClass DayClassOf(const TAvailability& availability);

struct TDayFigure {
    std::int64_t From = 0;
    std::int64_t To = 0; // the next midnight, or now for today
    TAvailability Availability;
    TDowntime Downtime;
    TDayClass Class = TDayClass::Unwatched;
    bool Future = false; // the day has not begun
};
std::vector<TDayFigure> MonthDays(const std::vector<TSpan>& spans, const std::vector<TIncident>& incidents,
                                  TMonth month, std::int64_t nowMs);

// Labels of the time axis: whole hours up to two days, else midnights; spaced at least
// minStepMs apart and at a round step.
struct TTick {
    std::int64_t At = 0;
    std::string Text; // UTF-8
};
std::vector<TTick> AxisTicks(std::int64_t fromMs, std::int64_t toMs, std::int64_t minStepMs);

} // namespace tolvane
