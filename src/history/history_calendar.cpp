#include "history_calendar.h"

#include "core/texts.h"

#include <algorithm>
#include <ctime>

namespace tolvane {
namespace {

std::tm LocalTm(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// Local midnight of a date; mktime carries days and months over, and finds the offset of
// that day (summer time included).
std::int64_t MidnightMs(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

std::int64_t Overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

} // namespace

TMonth MonthOf(std::int64_t ms) {
    const std::tm local = LocalTm(ms);
    return {local.tm_year + 1900, local.tm_mon + 1};
}

TMonth AddMonths(TMonth month, int count) {
    const int index = month.Year * 12 + (month.Month - 1) + count;
    return {index / 12, index % 12 + 1};
}

int DaysIn(TMonth month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = month.Year;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return month.Month == 2 && leap ? 29 : kDays[month.Month - 1];
}

std::int64_t DayStartMs(TMonth month, int day) {
    return MidnightMs(month.Year, month.Month, day);
}

TMonth FirstKeptMonth(std::int64_t nowMs, int keepDays) {
    return MonthOf(nowMs - static_cast<std::int64_t>(std::max(keepDays, 1)) * kDayMs);
}

TDowntime DowntimeOf(const TAvailability& availability, const std::vector<TIncident>& incidents,
                     std::int64_t fromMs, std::int64_t toMs) {
    TDowntime result;
    result.DownMs = std::max<std::int64_t>(0, availability.CountedMs - availability.UpMs);
    for (const TIncident& incident : incidents)
        if (incident.Kind == TIncidentKind::LineDown &&
            Overlap(incident.Start, std::max(incident.End, incident.Start + 1), fromMs, toMs) > 0)
            result.Outages += incident.Drops;
    return result;
}

TDayClass DayClassOf(const TAvailability& availability) {
    const auto ratio = availability.Ratio();
    if (!ratio)
        return availability.WatchedMs > 0 ? TDayClass::Unknown : TDayClass::Unwatched;
    if (availability.UpMs >= availability.CountedMs)
        return TDayClass::Full;
    return *ratio >= kMinorShare ? TDayClass::Minor : TDayClass::Major;
}

std::vector<TDayFigure> MonthDays(const std::vector<TSpan>& spans, const std::vector<TIncident>& incidents,
                                  TMonth month, std::int64_t nowMs) {
    std::vector<TDayFigure> days;
    const int count = DaysIn(month);
    days.reserve(static_cast<std::size_t>(count));
    for (int day = 1; day <= count; ++day) {
        TDayFigure figure;
        figure.From = DayStartMs(month, day);
        figure.To = std::min(DayStartMs(month, day + 1), std::max(nowMs, figure.From));
        figure.Future = figure.From >= nowMs;
        figure.Availability = ComputeAvailability(spans, figure.From, figure.To);
        figure.Downtime = DowntimeOf(figure.Availability, incidents, figure.From, figure.To);
        figure.Class = DayClassOf(figure.Availability);
        days.push_back(std::move(figure));
    }
    return days;
}

std::vector<TTick> AxisTicks(std::int64_t fromMs, std::int64_t toMs, std::int64_t minStepMs) {
    std::vector<TTick> ticks;
    if (toMs <= fromMs)
        return ticks;
    const std::tm first = LocalTm(fromMs);
    if (toMs - fromMs <= 2 * kDayMs) {
        static constexpr int kHours[] = {1, 2, 3, 4, 6, 12, 24};
        int step = 24;
        for (const int hours : kHours) {
            if (hours * 3'600'000LL >= minStepMs) {
                step = hours;
                break;
            }
        }
        // Whole local hours whose number is a multiple of the step.
        for (int hour = first.tm_hour;; ++hour) {
            std::tm at{};
            at.tm_year = first.tm_year;
            at.tm_mon = first.tm_mon;
            at.tm_mday = first.tm_mday;
            at.tm_hour = hour;
            at.tm_isdst = -1;
            const std::int64_t ms = static_cast<std::int64_t>(std::mktime(&at)) * 1000;
            if (ms >= toMs)
                break;
            if (ms < fromMs || at.tm_hour % step != 0)
                continue;
            ticks.push_back({ms, Utf8With(TText::HistoryHourTick, std::to_string(at.tm_hour))});
        }
        return ticks;
    }
    static constexpr int kDays[] = {1, 2, 3, 5, 7, 10, 14, 30};
    int step = 30;
    for (const int days : kDays) {
        if (days * kDayMs >= minStepMs) {
            step = days;
            break;
        }
    }
    // Midnights counted from the first one in the span.
    for (int day = first.tm_mday + 1;; day += step) {
        const std::int64_t ms = MidnightMs(first.tm_year + 1900, first.tm_mon + 1, day);
        if (ms >= toMs)
            break;
        const std::tm at = LocalTm(ms);
        ticks.push_back({ms, std::to_string(at.tm_mon + 1) + '/' + std::to_string(at.tm_mday)});
    }
    return ticks;
}

} // namespace tolvane
