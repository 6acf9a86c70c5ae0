#include "history_compute.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace tolvane {
namespace {

constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

bool EndsWatching(THistoryKind kind) {
    return kind == THistoryKind::Stop || kind == THistoryKind::Lost || kind == THistoryKind::Pause;
}

TSpan SpanOf(const THistoryEvent& event) {
    TSpan span;
    span.Status = event.Status;
    switch (event.Outcome) {
    case THistoryOutcome::Success:
        span.Kind = event.Category == 2   ? TSpanKind::Up
                    : event.Category == 1 ? TSpanKind::Changing
                                          : TSpanKind::Down;
        span.State = event.State;
        break;
    case THistoryOutcome::Refused:
        span.Kind = TSpanKind::Refused;
        break;
    case THistoryOutcome::Unreachable:
        span.Kind = TSpanKind::Unreachable;
        span.Message = event.Message;
        break;
    }
    return span;
}

TIncidentKind IncidentKindOf(TSpanKind kind) {
    switch (kind) {
    case TSpanKind::Refused:
        return TIncidentKind::RouterRefused;
    case TSpanKind::Unreachable:
        return TIncidentKind::RouterUnreachable;
    default:
        return TIncidentKind::LineDown;
    }
}

std::int64_t Overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendCsvField(std::string& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::int64_t Seconds(std::int64_t ms) {
    return (ms + 500) / 1000;
}

} // namespace

TRecordEnd FindRecordEnd(const std::vector<THistoryEvent>& events, std::int64_t heartbeatMs,
                         std::int64_t nowMs) {
    if (events.empty())
        return {nowMs, false};
    const THistoryEvent& last = events.back();
    if (EndsWatching(last.Kind))
        return {last.TimeMs, false};
    const std::int64_t sign = std::max(last.TimeMs, heartbeatMs);
    if (nowMs >= sign - kLiveMarginMs && nowMs <= sign + kLiveMarginMs)
        return {std::max(nowMs, sign), true};
    return {sign, false};
}

std::vector<TSpan> BuildSpans(const std::vector<THistoryEvent>& events, std::int64_t endMs) {
    std::vector<TSpan> spans;
    std::optional<TSpan> current;
    std::int64_t highWater = kNoTime; // time up to here is accounted for already
    const auto close = [&](std::int64_t at) {
        if (current && at > current->Start) {
            current->End = at;
            spans.push_back(std::move(*current));
        }
        current.reset();
    };
    for (const THistoryEvent& event : events) {
        switch (event.Kind) {
        case THistoryKind::Check: {
            close(event.TimeMs);
            current = SpanOf(event);
            current->Start = std::max(event.TimeMs, highWater);
            break;
        }
        case THistoryKind::Start:
        case THistoryKind::Stop:
        case THistoryKind::Lost:
        case THistoryKind::Pause:
        case THistoryKind::Resume:
            close(event.TimeMs);
            break;
        case THistoryKind::Address:
        case THistoryKind::Command:
            break;
        }
        highWater = std::max(highWater, event.TimeMs);
    }
    close(endMs);
    // Same kind and state back to back (a check that only changed what is not shown here).
    std::vector<TSpan> merged;
    for (TSpan& span : spans) {
        if (!merged.empty() && merged.back().End == span.Start && merged.back().Kind == span.Kind &&
            merged.back().State == span.State && merged.back().Status == span.Status &&
            merged.back().Message == span.Message)
            merged.back().End = span.End;
        else
            merged.push_back(std::move(span));
    }
    return merged;
}

std::vector<TIncident> FindIncidents(const std::vector<TSpan>& spans, std::int64_t mergeMs, TRecordEnd end) {
    struct TRun {
        TIncident Incident;
        bool HasOutage = false;
        std::int64_t BestMs = -1; // the longest outage span names the incident
    };
    std::vector<TIncident> incidents;
    std::vector<std::int64_t> bestMs;
    std::optional<TRun> run;
    bool gapSinceLast = true; // unwatched time since the last incident ended
    const auto finishRun = [&] {
        if (!run)
            return;
        if (run->HasOutage) {
            TIncident& next = run->Incident;
            if (!incidents.empty() && !gapSinceLast && next.Start - incidents.back().End < mergeMs) {
                TIncident& last = incidents.back();
                last.End = next.End;
                last.Drops += next.Drops;
                if (run->BestMs > bestMs.back()) {
                    bestMs.back() = run->BestMs;
                    last.Kind = next.Kind;
                    last.State = next.State;
                    last.Status = next.Status;
                    last.Message = next.Message;
                }
            } else {
                incidents.push_back(next);
                bestMs.push_back(run->BestMs);
            }
            gapSinceLast = false;
        }
        run.reset();
    };
    std::int64_t previousEnd = kNoTime;
    for (const TSpan& span : spans) {
        if (span.Start != previousEnd) {
            finishRun();
            gapSinceLast = true;
        }
        previousEnd = span.End;
        if (span.Kind == TSpanKind::Up) {
            finishRun();
            continue;
        }
        if (!run) {
            run.emplace();
            run->Incident.Start = span.Start;
        }
        run->Incident.End = span.End;
        if (span.Kind != TSpanKind::Changing) {
            run->HasOutage = true;
            if (span.End - span.Start > run->BestMs) {
                run->BestMs = span.End - span.Start;
                run->Incident.Kind = IncidentKindOf(span.Kind);
                run->Incident.State = span.Kind == TSpanKind::Down ? span.State : std::string();
                run->Incident.Status = span.Kind == TSpanKind::Refused ? span.Status : 0;
                run->Incident.Message = span.Message;
            }
        }
    }
    finishRun();
    if (!incidents.empty() && end.Live && incidents.back().End == end.At)
        incidents.back().Ongoing = true;
    return incidents;
}

TAvailability ComputeAvailability(const std::vector<TSpan>& spans, std::int64_t fromMs, std::int64_t toMs) {
    TAvailability result;
    result.SpanMs = std::max<std::int64_t>(0, toMs - fromMs);
    for (const TSpan& span : spans) {
        const std::int64_t watched = Overlap(span.Start, span.End, fromMs, toMs);
        result.WatchedMs += watched;
        if (span.Kind == TSpanKind::Up)
            result.UpMs += watched;
    }
    return result;
}

std::vector<TColumnKind> TimelineColumns(const std::vector<TSpan>& spans, std::int64_t fromMs,
                                         std::int64_t toMs, int columns) {
    std::vector<TColumnKind> result(static_cast<std::size_t>(std::max(columns, 0)), TColumnKind::Unwatched);
    if (columns <= 0 || toMs <= fromMs)
        return result;
    const double perColumn = static_cast<double>(toMs - fromMs) / columns;
    const auto it = std::lower_bound(spans.begin(), spans.end(), fromMs,
                                     [](const TSpan& span, std::int64_t at) { return span.End <= at; });
    for (auto span = it; span != spans.end() && span->Start < toMs; ++span) {
        const std::int64_t start = std::max(span->Start, fromMs);
        const std::int64_t end = std::min(span->End, toMs);
        if (end <= start)
            continue;
        const int first = std::clamp(static_cast<int>((start - fromMs) / perColumn), 0, columns - 1);
        const int last = std::clamp(static_cast<int>((end - 1 - fromMs) / perColumn), 0, columns - 1);
        const TColumnKind kind = span->Kind == TSpanKind::Up         ? TColumnKind::Up
                                 : span->Kind == TSpanKind::Changing ? TColumnKind::Changing
                                                                     : TColumnKind::Down;
        for (int column = first; column <= last; ++column) {
            auto& slot = result[static_cast<std::size_t>(column)];
            slot = std::max(slot, kind);
        }
    }
    return result;
}

THistoryReport MakeHistoryReport(const std::vector<THistoryEvent>& events, std::int64_t heartbeatMs,
                                 std::int64_t nowMs, std::int64_t sinceMs, std::int64_t mergeMs,
                                 std::vector<TSpan>* spansOut) {
    THistoryReport report;
    report.Since = sinceMs;
    report.Until = nowMs;
    const TRecordEnd end = FindRecordEnd(events, heartbeatMs, nowMs);
    std::vector<TSpan> own;
    std::vector<TSpan>& spans = spansOut ? *spansOut : own;
    spans = BuildSpans(events, end.At);
    for (std::size_t i = 0; i < kAvailabilitySpansMs.size(); ++i)
        report.Availability[i] = ComputeAvailability(spans, nowMs - kAvailabilitySpansMs[i], nowMs);
    for (TIncident& incident : FindIncidents(spans, mergeMs, end))
        if (incident.End > sinceMs && incident.Start < nowMs)
            report.Incidents.push_back(std::move(incident));
    return report;
}

const char* IncidentKindName(TIncidentKind kind) {
    switch (kind) {
    case TIncidentKind::LineDown:
        return "line-down";
    case TIncidentKind::RouterRefused:
        return "router-refused";
    case TIncidentKind::RouterUnreachable:
        return "router-unreachable";
    }
    return "";
}

std::string IsoLocal(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t used = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    std::snprintf(text + used, sizeof text - used, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

std::string ReportJson(const THistoryReport& report) {
    static constexpr const char* kSpanNames[] = {"24h", "7d", "30d"};
    std::string out = "{\"since\":";
    AppendJsonString(out, IsoLocal(report.Since));
    out += ",\"until\":";
    AppendJsonString(out, IsoLocal(report.Until));
    out += ",\"availability\":{";
    for (std::size_t i = 0; i < report.Availability.size(); ++i) {
        const TAvailability& figure = report.Availability[i];
        char ratio[32] = "null";
        if (const auto value = figure.Ratio())
            std::snprintf(ratio, sizeof ratio, "%.6g", *value);
        char text[160];
        std::snprintf(text, sizeof text,
                      "%s\"%s\":{\"up_seconds\":%lld,\"watched_seconds\":%lld,\"ratio\":%s}", i ? "," : "",
                      kSpanNames[i], static_cast<long long>(Seconds(figure.UpMs)),
                      static_cast<long long>(Seconds(figure.WatchedMs)), ratio);
        out += text;
    }
    out += "},\"incidents\":[";
    bool first = true;
    for (const TIncident& incident : report.Incidents) {
        out += first ? "{\"start\":" : ",{\"start\":";
        first = false;
        AppendJsonString(out, IsoLocal(incident.Start));
        out += ",\"end\":";
        if (incident.Ongoing)
            out += "null";
        else
            AppendJsonString(out, IsoLocal(incident.End));
        out += ",\"seconds\":" + std::to_string(Seconds(incident.End - incident.Start));
        out += ",\"kind\":\"";
        out += IncidentKindName(incident.Kind);
        out += "\",\"state\":";
        if (incident.Kind == TIncidentKind::LineDown && !incident.State.empty())
            AppendJsonString(out, incident.State);
        else
            out += "null";
        if (incident.Kind == TIncidentKind::RouterRefused)
            out += ",\"status\":" + std::to_string(incident.Status);
        if (incident.Kind == TIncidentKind::RouterUnreachable) {
            out += ",\"message\":";
            AppendJsonString(out, incident.Message);
        }
        out += ",\"drops\":" + std::to_string(incident.Drops) + "}";
    }
    out += "]}";
    return out;
}

std::string ReportCsv(const THistoryReport& report) {
    std::string out = "start,end,seconds,kind,state,drops,status,message\r\n";
    for (const TIncident& incident : report.Incidents) {
        out += IsoLocal(incident.Start) + ',';
        out += incident.Ongoing ? std::string() : IsoLocal(incident.End);
        out += ',' + std::to_string(Seconds(incident.End - incident.Start)) + ',';
        out += IncidentKindName(incident.Kind);
        out += ',';
        AppendCsvField(out, incident.Kind == TIncidentKind::LineDown ? incident.State : std::string());
        out += ',' + std::to_string(incident.Drops) + ',';
        out +=
            incident.Kind == TIncidentKind::RouterRefused ? std::to_string(incident.Status) : std::string();
        out += ',';
        AppendCsvField(out, incident.Message);
        out += "\r\n";
    }
    return out;
}

} // namespace tolvane
