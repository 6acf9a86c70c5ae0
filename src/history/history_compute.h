#pragma once

#include "history_event.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The incidents and the availability, computed from the events alone: no clock, no file.
namespace tolvane {

enum class TSpanKind { Up, Changing, Down, Refused, Unreachable };

// A stretch of watched time in which the checks found one thing. Time between spans was
// not watched.
struct TSpan {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    TSpanKind Kind = TSpanKind::Up;
    std::string State; // the state's name for Up/Changing/Down
    int Status = 0;
    std::string Message;
};

// How long ago the last sign of life (event or heartbeat) may be for the record to count as
// still being written: a little more than two heartbeats.
constexpr std::int64_t kHeartbeatMs = 120'000;
constexpr std::int64_t kLiveMarginMs = 2 * kHeartbeatMs + 60'000;

// Where the record ends: "now" while the program is still writing it (its last sign of life
// is recent), else its last sign of life. live tells which.
struct TRecordEnd {
    std::int64_t At = 0;
    bool Live = false;
};
TRecordEnd FindRecordEnd(const std::vector<THistoryEvent>& events, std::int64_t heartbeatMs,
                         std::int64_t nowMs);

// The watched spans, in time order and never overlapping. Events are taken in the order they
// were written; a clock set back makes time already covered count once only.
std::vector<TSpan> BuildSpans(const std::vector<THistoryEvent>& events, std::int64_t endMs);

enum class TIncidentKind { LineDown, RouterRefused, RouterUnreachable };

struct TIncident {
    std::int64_t Start = 0;
    std::int64_t End = 0; // while ongoing: the record's end
    bool Ongoing = false;
    TIncidentKind Kind = TIncidentKind::LineDown;
    std::string State; // the state's name for a line down
    int Status = 0;    // for a refusal
    std::string Message;
    int Drops = 1; // outages merged into this incident
};

// Outages (line down, refused, not reached, with the changing states around them) in time
// order; those separated by less than mergeMs of watched time are one incident.
std::vector<TIncident> FindIncidents(const std::vector<TSpan>& spans, std::int64_t mergeMs, TRecordEnd end);

struct TAvailability {
    std::int64_t UpMs = 0;
    std::int64_t WatchedMs = 0;
    std::int64_t SpanMs = 0;
    std::optional<double> Ratio() const {
        if (WatchedMs <= 0)
            return std::nullopt;
        return static_cast<double>(UpMs) / static_cast<double>(WatchedMs);
    }
};
TAvailability ComputeAvailability(const std::vector<TSpan>& spans, std::int64_t fromMs, std::int64_t toMs);

// The timeline drawn in columns: for each column the worst thing watched in it, or none.
enum class TColumnKind : unsigned char { Unwatched, Up, Changing, Down };
std::vector<TColumnKind> TimelineColumns(const std::vector<TSpan>& spans, std::int64_t fromMs,
                                         std::int64_t toMs, int columns);

// What the command line and the export give for a span that ends now.
struct THistoryReport {
    std::int64_t Since = 0;
    std::int64_t Until = 0;
    std::array<TAvailability, 3> Availability; // the last 24 hours, 7 days, 30 days
    std::vector<TIncident> Incidents;          // those that touch [Since, Until], oldest first
};
constexpr std::array<std::int64_t, 3> kAvailabilitySpansMs = {86'400'000LL, 7 * 86'400'000LL,
                                                              30 * 86'400'000LL};
// spans, when given, receives the watched spans the report was made from.
THistoryReport MakeHistoryReport(const std::vector<THistoryEvent>& events, std::int64_t heartbeatMs,
                                 std::int64_t nowMs, std::int64_t sinceMs, std::int64_t mergeMs,
                                 std::vector<TSpan>* spans = nullptr);

// The report as one JSON object (UTF-8, one line) and as CSV (a header and one line per
// incident). Times are local, ISO-8601 with their offset.
std::string ReportJson(const THistoryReport& report);
std::string ReportCsv(const THistoryReport& report);
std::string IsoLocal(std::int64_t ms);
const char* IncidentKindName(TIncidentKind kind);

} // namespace tolvane
