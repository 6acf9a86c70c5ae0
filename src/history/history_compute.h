#pragma once

#include "history_event.h"
#include "history_quality.h"

#include "core/line_vocabulary.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The incidents and the availability, computed from the events alone: no clock, no file.
namespace tolvane {

// A stretch of watched time in which the checks found one thing. Time between spans was
// not watched. Its kind is Up, Changing or Down as the line was found; Refused or Unreachable
// when the router did not say, so the line's state is not known; Manual for the line down or
// changing after a disconnect the user asked for, until it is seen up or a connect has been sent.
struct TSpan {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    TLineCondition Kind = TLineCondition::Up;
    std::string State; // the state's name for Up/Changing/Down
    int Status = 0;
    std::string Message;
};

// How long ago the last sign of life (event or heartbeat) may be for the record to count as
// still being written: a little more than two heartbeats.
constexpr std::int64_t kHeartbeatMs = 120'000;
constexpr std::int64_t kLiveMarginMs = 2 * kHeartbeatMs + 60'000;

// Where the record ends: "now" while the program that writes it runs and its last sign of life
// is recent, else its last sign of life (a killed program's record is not watched on). Live
// tells which. Commands written by the command line are no sign of the program's life.
struct TRecordEnd {
    std::int64_t At = 0;
    bool Live = false;
};
TRecordEnd FindRecordEnd(const std::vector<THistoryEvent>& events, std::int64_t heartbeatMs,
                         bool writerRunning, std::int64_t nowMs);

// The watched spans, in time order and never overlapping. Events are taken in the order they
// were written; a clock set back makes time already covered count once only.
std::vector<TSpan> BuildSpans(const std::vector<THistoryEvent>& events, std::int64_t endMs);

struct TIncident {
    std::int64_t Start = 0;
    std::int64_t End = 0; // while ongoing: the record's end
    bool Ongoing = false;
    bool CutOff = false; // ended by unwatched time (asleep, not running), not by the line coming back
    TIncidentKind Kind = TIncidentKind::LineDown;
    std::string State; // the state's name for a line down
    int Status = 0;    // for a refusal
    std::string Message;
    int Drops = 1; // outages merged into this incident
};

// Incidents in time order, each of one kind: the line down (with the changing states around
// it), the router refusing or not reached, the user's own disconnect. Incidents of the same
// kind separated by less than mergeMs of watched time are one.
std::vector<TIncident> FindIncidents(const std::vector<TSpan>& spans, std::int64_t mergeMs, TRecordEnd end);

// A stretch of watched time in which probing found the internet in one state (a
// THistoryInternet other than unknown). Time between them was not watched or not probed.
struct TInternetSpan {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    int State = kInternetReached;
    bool operator==(const TInternetSpan&) const = default;
};
std::vector<TInternetSpan> BuildInternetSpans(const std::vector<THistoryEvent>& events, std::int64_t endMs);

// The incidents past the line: probing found the internet not reached or degraded while the line
// read up. One begins only while the line is up, and ends when the internet is back, when
// probing stops telling, or when the line is no longer read up (its own incident, or unwatched
// time, takes over from there). Of one kind within mergeMs of watched time: one incident.
std::vector<TIncident> FindInternetIncidents(const std::vector<TSpan>& spans,
                                             const std::vector<TInternetSpan>& internet, std::int64_t mergeMs,
                                             TRecordEnd end);
// The line's incidents and those past it together, in the order they began.
std::vector<TIncident> FindAllIncidents(const std::vector<TSpan>& spans,
                                        const std::vector<TInternetSpan>& internet, std::int64_t mergeMs,
                                        TRecordEnd end);

struct TAvailability {
    std::int64_t UpMs = 0;
    std::int64_t CountedMs = 0; // the line's state was known, the user's own disconnects left out
    std::int64_t WatchedMs = 0;
    std::int64_t SpanMs = 0;
    // Up-time over the time counted; none while nothing was counted.
    std::optional<double> Ratio() const {
        if (CountedMs <= 0)
            return std::nullopt;
        return static_cast<double>(UpMs) / static_cast<double>(CountedMs);
    }
};
TAvailability ComputeAvailability(const std::vector<TSpan>& spans, std::int64_t fromMs, std::int64_t toMs);
// The internet's: up-time is the time it was reached (degraded too), counted the time probing
// told its state, less the user's own disconnects; none when probing never told anything.
TAvailability ComputeInternetAvailability(const std::vector<TSpan>& spans,
                                          const std::vector<TInternetSpan>& internet, std::int64_t fromMs,
                                          std::int64_t toMs);

// The figures as the page, its reports and the command line all show them. The availability in
// hundredths of a percent, rounded, but never 100.00% with any downtime nor 0.00% with any
// up-time; "—" without a figure. The watched share of the span in whole percent, cut, "<1%" for
// a little.
std::string AvailabilityText(const TAvailability& figure);
std::string WatchedShareText(const TAvailability& figure);

// The timeline drawn in columns: for each column the worst thing watched in it, or none.
enum class TColumnKind : unsigned char { Unwatched, Up, Manual, Unknown, Changing, Down };
std::vector<TColumnKind> TimelineColumns(const std::vector<TSpan>& spans, std::int64_t fromMs,
                                         std::int64_t toMs, int columns);

// What the command line and the export give for a span that ends now.
struct THistoryReport {
    std::int64_t Since = 0;
    std::int64_t Until = 0;
    std::array<TAvailability, 3> Availability; // the last 24 hours, 7 days, 30 days
    std::array<TAvailability, 3> Internet;     // the same for the internet past the line
    std::vector<TIncident> Incidents;          // those that touch [Since, Until], oldest first
    std::vector<THistoryQuality> Quality;      // minutes of [Since, Until], oldest first (the reader's)
    // Probing told the internet's state at some time of the 30 days.
    bool Probed() const { return Internet.back().WatchedMs > 0; }
};
constexpr std::array<std::int64_t, 3> kAvailabilitySpansMs = {86'400'000LL, 7 * 86'400'000LL,
                                                              30 * 86'400'000LL};
// spans, when given, receives the watched spans the report was made from.
THistoryReport MakeHistoryReport(const std::vector<THistoryEvent>& events, std::int64_t heartbeatMs,
                                 bool writerRunning, std::int64_t nowMs, std::int64_t sinceMs,
                                 std::int64_t mergeMs, std::vector<TSpan>* spans = nullptr);

// The report as one JSON object (UTF-8, one line) and as CSV (a header and one line per
// incident), incidents oldest first. The internet's availability and the minutes of quality are in
// the JSON only when there are any, so a history without probing reads as it always has. Times are local,
// ISO-8601 with their offset (UTC where the zone's offset then was not whole minutes).
std::string ReportJson(const THistoryReport& report);
std::string ReportCsv(const THistoryReport& report);
// The minutes of quality as CSV of their own: a header and one line a minute with the JSON's
// fields, the round trips empty in a minute without an answer.
std::string QualityCsv(const std::vector<THistoryQuality>& rows);
std::string IsoLocal(std::int64_t ms);

// Appends text as one CSV field, quoted (with doubled quotes) when it holds a comma, a quote or a
// line break.
void AppendCsvField(std::string& out, const std::string& text);

} // namespace tolvane
