#pragma once

#include "history/history_calendar.h"
#include "history/history_compute.h"

#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;

namespace tolvane {

// A month of the line's history on paper, to hand to the provider.
struct THistoryMonthReport {
    TMonth Month;
    TAvailability Availability; // SpanMs: the whole month
    TDowntime Downtime;
    std::vector<TDayFigure> Days;
    std::vector<TIncident> Incidents;
    TAvailability Internet;               // past the line; nothing watched when never probed
    std::vector<THistoryQuality> Quality; // the month's minutes of probing
    std::vector<TSpan> Watched;           // the month's watched time, for its latency chart
    std::int64_t UntilMs = 0;             // the month's end, or now within it
    QString RouterAddress;
    std::int64_t MadeMs = 0;
};

// Writes it as PDF (A4, Japanese). The PDF writer exists only while this runs.
bool WriteMonthReport(QIODevice& device, const THistoryMonthReport& report);

} // namespace tolvane
