#include "history_compute.h"

#include "core/internet_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>

namespace tolvane {
namespace {

constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

bool EndsWatching(THistoryKind kind) {
    return kind == THistoryKind::Stop || kind == THistoryKind::Lost || kind == THistoryKind::Pause;
}

// Watching began or ended here: what was known before it is not known after it.
bool BoundsWatching(THistoryKind kind) {
    return EndsWatching(kind) || kind == THistoryKind::Start || kind == THistoryKind::Resume;
}

// The last incident goes on when it reaches the end of a record that is still being written.
void MarkOngoing(std::vector<TIncident>& incidents, TRecordEnd end) {
    if (!incidents.empty() && end.Live && incidents.back().End == end.At) {
        incidents.back().Ongoing = true;
        incidents.back().CutOff = false;
    }
}

TSpan SpanOf(const THistoryEvent& event) {
    TSpan span;
    span.Status = event.Status;
    switch (event.Outcome) {
    case THistoryOutcome::Success:
        switch (CategoryFromNumber(event.Category)) {
        case TLineCategory::Up:
            span.Kind = TLineCondition::Up;
            break;
        case TLineCategory::Changing:
            span.Kind = TLineCondition::Changing;
            break;
        case TLineCategory::Down:
            span.Kind = TLineCondition::Down;
            break;
        }
        span.State = event.State;
        break;
    case THistoryOutcome::Refused:
        span.Kind = TLineCondition::Refused;
        break;
    case THistoryOutcome::Unreachable:
        span.Kind = TLineCondition::Unreachable;
        span.Message = event.Message;
        break;
    }
    return span;
}

// None for the states that are no incident by themselves.
std::optional<TIncidentKind> IncidentKindOf(TLineCondition kind) {
    switch (kind) {
    case TLineCondition::Down:
        return TIncidentKind::LineDown;
    case TLineCondition::Refused:
        return TIncidentKind::RouterRefused;
    case TLineCondition::Unreachable:
        return TIncidentKind::RouterUnreachable;
    case TLineCondition::Manual:
        return TIncidentKind::ManualDisconnect;
    case TLineCondition::Unknown:
    case TLineCondition::Up:
    case TLineCondition::Changing:
        break;
    }
    return std::nullopt;
}

bool FromCommandLine(const THistoryEvent& event) {
    return event.Kind == THistoryKind::Command && (event.Detail & kCommandByCommandLine) != 0;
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

std::int64_t Seconds(std::int64_t ms) {
    return (ms + 500) / 1000;
}

void AppendFigure(std::string& out, const char* name, const TAvailability& figure) {
    char ratio[32] = "null";
    if (const auto value = figure.Ratio())
        std::snprintf(ratio, sizeof ratio, "%.6g", *value);
    char text[200];
    std::snprintf(
        text, sizeof text,
        "\"%s\":{\"up_seconds\":%lld,\"counted_seconds\":%lld,\"watched_seconds\":%lld,\"ratio\":%s}", name,
        static_cast<long long>(Seconds(figure.UpMs)), static_cast<long long>(Seconds(figure.CountedMs)),
        static_cast<long long>(Seconds(figure.WatchedMs)), ratio);
    out += text;
}

} // namespace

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

TRecordEnd FindRecordEnd(const std::vector<THistoryEvent>& events, std::int64_t heartbeatMs,
                         bool writerRunning, std::int64_t nowMs) {
    auto last = events.rbegin();
    while (last != events.rend() && FromCommandLine(*last))
        ++last;
    if (last == events.rend())
        return {nowMs, false};
    if (EndsWatching(last->Kind))
        return {last->TimeMs, false};
    const std::int64_t sign = std::max(last->TimeMs, heartbeatMs);
    // A running program that has said nothing for long is asleep or hung: not watching either.
    if (writerRunning && nowMs >= sign - kLiveMarginMs && nowMs <= sign + kLiveMarginMs)
        return {std::max(nowMs, sign), true};
    return {sign, false};
}

std::vector<TSpan> BuildSpans(const std::vector<THistoryEvent>& events, std::int64_t endMs) {
    std::vector<TSpan> spans;
    spans.reserve(events.size() + 1); // at most one a check; a month of a flapping line is many
    std::optional<TSpan> current;
    std::int64_t highWater = kNoTime; // time up to here is accounted for already
    const auto close = [&](std::int64_t at) {
        if (current && at > current->Start) {
            current->End = at;
            spans.push_back(std::move(*current));
        }
        current.reset();
    };
    // From a disconnect the user asked for (window, tray, bus, command line) until the line is
    // seen up or a connect is sent, the line being down is the user's doing. The watchdog's own
    // disconnect (the daily reconnect) is not. A connect ends it at the next check: until then
    // the line is as the last check found it, on its way up.
    bool manual = false;
    for (const THistoryEvent& event : events) {
        switch (event.Kind) {
        case THistoryKind::Check: {
            close(event.TimeMs);
            current = SpanOf(event);
            current->Start = std::max(event.TimeMs, highWater);
            if (current->Kind == TLineCondition::Up)
                manual = false;
            else if (manual && current->Kind != TLineCondition::Refused &&
                     current->Kind != TLineCondition::Unreachable)
                current->Kind = TLineCondition::Manual;
            break;
        }
        case THistoryKind::Start:
        case THistoryKind::Stop:
        case THistoryKind::Lost:
        case THistoryKind::Pause:
        case THistoryKind::Resume:
            close(event.TimeMs);
            break;
        case THistoryKind::Command:
            if ((event.Detail & kCommandConnect) != 0) {
                manual = false;
            } else if ((event.Detail & kCommandByWatchdog) == 0) {
                manual = true;
                if (current &&
                    (current->Kind == TLineCondition::Down || current->Kind == TLineCondition::Changing)) {
                    // The line already down when the user disconnects: the outage ends there.
                    if (event.TimeMs > current->Start) {
                        spans.push_back(*current);
                        spans.back().End = event.TimeMs;
                    }
                    current->Kind = TLineCondition::Manual;
                    current->Start = std::max(event.TimeMs, highWater);
                }
            }
            break;
        case THistoryKind::Address:
        case THistoryKind::Internet:
            break;
        }
        highWater = std::max(highWater, event.TimeMs);
    }
    close(endMs);
    // Same kind and state back to back (a check that only changed what is not shown here), merged
    // in place.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        TSpan& span = spans[i];
        if (kept > 0) {
            TSpan& last = spans[kept - 1];
            if (last.End == span.Start && last.Kind == span.Kind && last.State == span.State &&
                last.Status == span.Status && last.Message == span.Message) {
                last.End = span.End;
                continue;
            }
        }
        if (kept != i)
            spans[kept] = std::move(span);
        ++kept;
    }
    spans.resize(kept);
    return spans;
}

std::vector<TIncident> FindIncidents(const std::vector<TSpan>& spans, std::int64_t mergeMs, TRecordEnd end) {
    std::vector<TIncident> incidents;
    std::vector<std::int64_t> longest; // per incident: its longest part, which names it
    bool gapSinceLast = true;          // unwatched time since the last incident ended
    const auto add = [&](TIncident next, std::int64_t nextLongest) {
        if (!incidents.empty() && !gapSinceLast && incidents.back().Kind == next.Kind &&
            next.Start - incidents.back().End < mergeMs) {
            TIncident& last = incidents.back();
            last.End = next.End;
            last.CutOff = next.CutOff;
            last.Drops += next.Drops;
            if (nextLongest > longest.back()) {
                longest.back() = nextLongest;
                last.State = next.State;
                last.Status = next.Status;
                last.Message = next.Message;
            }
        } else {
            incidents.push_back(std::move(next));
            longest.push_back(nextLongest);
        }
        gapSinceLast = false;
    };
    std::size_t first = 0;
    while (first < spans.size()) {
        if (first == 0 || spans[first].Start != spans[first - 1].End)
            gapSinceLast = true;
        if (spans[first].Kind == TLineCondition::Up) {
            ++first;
            continue;
        }
        // A run of watched time without the line up, and what follows it.
        std::size_t last = first + 1;
        while (last < spans.size() && spans[last].Kind != TLineCondition::Up &&
               spans[last].Start == spans[last - 1].End)
            ++last;
        const bool unwatchedAfter = last == spans.size() || spans[last].Start != spans[last - 1].End;
        // Changing states belong to a line-down beside them (the one before, else the one
        // after); beside nothing else they are no incident.
        std::vector<std::optional<TIncidentKind>> kinds;
        for (std::size_t i = first; i < last; ++i)
            kinds.push_back(IncidentKindOf(spans[i].Kind));
        std::optional<TIncidentKind> beside;
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (spans[first + i].Kind != TLineCondition::Changing)
                beside = kinds[i];
            else if (beside == TIncidentKind::LineDown)
                kinds[i] = beside;
        }
        beside.reset();
        for (std::size_t i = kinds.size(); i-- > 0;) {
            if (spans[first + i].Kind != TLineCondition::Changing)
                beside = kinds[i];
            else if (!kinds[i] && beside == TIncidentKind::LineDown)
                kinds[i] = beside;
        }
        for (std::size_t i = 0; i < kinds.size();) {
            std::size_t j = i + 1;
            while (j < kinds.size() && kinds[j] == kinds[i])
                ++j;
            if (kinds[i]) {
                TIncident incident;
                incident.Kind = *kinds[i];
                incident.Start = spans[first + i].Start;
                incident.End = spans[first + j - 1].End;
                incident.CutOff = unwatchedAfter && j == kinds.size();
                std::int64_t best = -1;
                for (std::size_t k = first + i; k < first + j; ++k) {
                    const TSpan& part = spans[k];
                    if (part.Kind == TLineCondition::Changing || part.End - part.Start <= best)
                        continue;
                    best = part.End - part.Start;
                    incident.State =
                        part.Kind == TLineCondition::Refused || part.Kind == TLineCondition::Unreachable
                            ? std::string()
                            : part.State;
                    incident.Status = part.Kind == TLineCondition::Refused ? part.Status : 0;
                    incident.Message = part.Message;
                }
                add(std::move(incident), best);
            }
            i = j;
        }
        first = last;
    }
    MarkOngoing(incidents, end);
    return incidents;
}

std::vector<TInternetSpan> BuildInternetSpans(const std::vector<THistoryEvent>& events, std::int64_t endMs) {
    std::vector<TInternetSpan> spans;
    std::optional<TInternetSpan> current;
    std::int64_t highWater = kNoTime;
    const auto close = [&](std::int64_t at) {
        if (current && at > current->Start) {
            current->End = at;
            if (!spans.empty() && spans.back().End == current->Start && spans.back().State == current->State)
                spans.back().End = at;
            else
                spans.push_back(*current);
        }
        current.reset();
    };
    for (const THistoryEvent& event : events) {
        if (event.Kind == THistoryKind::Internet) {
            close(event.TimeMs);
            if (event.Detail != kInternetUnknown)
                current = TInternetSpan{std::max(event.TimeMs, highWater), 0, event.Detail};
        } else if (BoundsWatching(event.Kind)) {
            // Probing begins anew with watching: nothing is known until it tells again.
            close(event.TimeMs);
        }
        highWater = std::max(highWater, event.TimeMs);
    }
    close(endMs);
    return spans;
}

std::vector<TIncident> FindInternetIncidents(const std::vector<TSpan>& spans,
                                             const std::vector<TInternetSpan>& internet, std::int64_t mergeMs,
                                             TRecordEnd end) {
    std::vector<TIncident> incidents;
    std::vector<std::int64_t> longest;
    auto line = spans.begin();
    auto lastPart = spans.end(); // the stretch of the line up that the last incident lies in
    for (std::size_t i = 0; i < internet.size(); ++i) {
        const TInternetSpan& probed = internet[i];
        if (probed.State == kInternetReached)
            continue;
        const TIncidentKind kind =
            probed.State == kInternetDegraded ? TIncidentKind::InternetDegraded : TIncidentKind::InternetDown;
        const bool knownAfter = i + 1 < internet.size() && internet[i + 1].Start == probed.End;
        const TInternetState state = probed.State == kInternetDegraded    ? TInternetState::Degraded
                                     : probed.State == kInternetLoginPage ? TInternetState::LoginPage
                                                                          : TInternetState::Down;
        while (line != spans.end() && line->End <= probed.Start)
            ++line;
        for (auto part = line; part != spans.end() && part->Start < probed.End; ++part) {
            if (part->Kind != TLineCondition::Up)
                continue;
            TIncident incident;
            incident.Kind = kind;
            incident.Start = std::max(part->Start, probed.Start);
            incident.End = std::min(part->End, probed.End);
            if (incident.End <= incident.Start)
                continue;
            incident.State = std::string(InternetStateText(state));
            // Cut off when nothing is known right after it: not watched, or probing stopped telling.
            // The line going down is no cut: its own incident takes over.
            const bool lineEnds = incident.End == part->End;
            const auto next = part + 1;
            incident.CutOff = lineEnds ? next == spans.end() || next->Start != part->End : !knownAfter;
            const std::int64_t length = incident.End - incident.Start;
            // Merged only within one stretch of the line up: never across the line's own incident.
            if (!incidents.empty() && incidents.back().Kind == kind && !incidents.back().CutOff &&
                lastPart == part && incident.Start - incidents.back().End < mergeMs) {
                TIncident& last = incidents.back();
                // Back to back (a login page after not reached) is one drop; apart, another.
                if (incident.Start != last.End)
                    ++last.Drops;
                last.End = incident.End;
                last.CutOff = incident.CutOff;
                if (length > longest.back()) {
                    longest.back() = length;
                    last.State = incident.State;
                }
            } else {
                incidents.push_back(std::move(incident));
                longest.push_back(length);
            }
            lastPart = part;
        }
    }
    MarkOngoing(incidents, end);
    return incidents;
}

std::vector<TIncident> FindAllIncidents(const std::vector<TSpan>& spans,
                                        const std::vector<TInternetSpan>& internet, std::int64_t mergeMs,
                                        TRecordEnd end) {
    std::vector<TIncident> incidents = FindIncidents(spans, mergeMs, end);
    if (internet.empty())
        return incidents;
    std::vector<TIncident> past = FindInternetIncidents(spans, internet, mergeMs, end);
    std::vector<TIncident> all;
    all.reserve(incidents.size() + past.size());
    std::merge(std::make_move_iterator(incidents.begin()), std::make_move_iterator(incidents.end()),
               std::make_move_iterator(past.begin()), std::make_move_iterator(past.end()),
               std::back_inserter(all),
               [](const TIncident& a, const TIncident& b) { return a.Start < b.Start; });
    return all;
}

TAvailability ComputeInternetAvailability(const std::vector<TSpan>& spans,
                                          const std::vector<TInternetSpan>& internet, std::int64_t fromMs,
                                          std::int64_t toMs) {
    TAvailability result;
    result.SpanMs = std::max<std::int64_t>(0, toMs - fromMs);
    auto line = spans.begin();
    for (const TInternetSpan& probed : internet) {
        const std::int64_t start = std::max(probed.Start, fromMs);
        const std::int64_t end = std::min(probed.End, toMs);
        if (end <= start)
            continue;
        // The user's own disconnect is no outage here either.
        std::int64_t manual = 0;
        while (line != spans.end() && line->End <= start)
            ++line;
        for (auto part = line; part != spans.end() && part->Start < end; ++part)
            if (part->Kind == TLineCondition::Manual)
                manual += Overlap(part->Start, part->End, start, end);
        result.WatchedMs += end - start;
        result.CountedMs += end - start - manual;
        if (probed.State == kInternetReached || probed.State == kInternetDegraded)
            result.UpMs += end - start - manual;
    }
    return result;
}

TAvailability ComputeAvailability(const std::vector<TSpan>& spans, std::int64_t fromMs, std::int64_t toMs) {
    TAvailability result;
    result.SpanMs = std::max<std::int64_t>(0, toMs - fromMs);
    for (const TSpan& span : spans) {
        const std::int64_t watched = Overlap(span.Start, span.End, fromMs, toMs);
        result.WatchedMs += watched;
        if (span.Kind == TLineCondition::Up)
            result.UpMs += watched;
        if (span.Kind == TLineCondition::Up || span.Kind == TLineCondition::Changing ||
            span.Kind == TLineCondition::Down)
            result.CountedMs += watched;
    }
    return result;
}

std::string AvailabilityText(const TAvailability& figure) {
    if (!figure.Ratio())
        return "—";
    // Hundredths of a percent, rounded; but any downtime keeps it below 100.00% and any up-time
    // above 0.00%, so that the figure never contradicts the downtime beside it.
    auto hundredths =
        std::llround(10'000.0 * static_cast<double>(figure.UpMs) / static_cast<double>(figure.CountedMs));
    if (figure.UpMs < figure.CountedMs)
        hundredths = std::min(hundredths, 9'999LL);
    if (figure.UpMs > 0)
        hundredths = std::max(hundredths, 1LL);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld%%", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return text;
}

std::string WatchedShareText(const TAvailability& figure) {
    if (figure.SpanMs <= 0)
        return "—";
    const std::int64_t percent = figure.WatchedMs * 100 / figure.SpanMs;
    if (percent == 0 && figure.WatchedMs > 0)
        return "<1%";
    return std::to_string(percent) + '%';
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
        TColumnKind kind = TColumnKind::Down;
        switch (span->Kind) {
        case TLineCondition::Up:
            kind = TColumnKind::Up;
            break;
        case TLineCondition::Changing:
            kind = TColumnKind::Changing;
            break;
        case TLineCondition::Manual:
            kind = TColumnKind::Manual;
            break;
        case TLineCondition::Unknown:
        case TLineCondition::Refused:
        case TLineCondition::Unreachable:
            kind = TColumnKind::Unknown;
            break;
        case TLineCondition::Down:
            break;
        }
        for (int column = first; column <= last; ++column) {
            auto& slot = result[static_cast<std::size_t>(column)];
            slot = std::max(slot, kind);
        }
    }
    return result;
}

THistoryReport MakeHistoryReport(const std::vector<THistoryEvent>& events, std::int64_t heartbeatMs,
                                 bool writerRunning, std::int64_t nowMs, std::int64_t sinceMs,
                                 std::int64_t mergeMs, std::vector<TSpan>* spansOut) {
    THistoryReport report;
    report.Since = sinceMs;
    report.Until = nowMs;
    const TRecordEnd end = FindRecordEnd(events, heartbeatMs, writerRunning, nowMs);
    std::vector<TSpan> own;
    std::vector<TSpan>& spans = spansOut ? *spansOut : own;
    spans = BuildSpans(events, end.At);
    const std::vector<TInternetSpan> internet = BuildInternetSpans(events, end.At);
    for (std::size_t i = 0; i < kAvailabilitySpansMs.size(); ++i) {
        report.Availability[i] = ComputeAvailability(spans, nowMs - kAvailabilitySpansMs[i], nowMs);
        report.Internet[i] =
            ComputeInternetAvailability(spans, internet, nowMs - kAvailabilitySpansMs[i], nowMs);
    }
    report.Incidents = FindAllIncidents(spans, internet, mergeMs, end);
    std::erase_if(report.Incidents, [&](const TIncident& incident) {
        return incident.End <= sinceMs || incident.Start >= nowMs;
    });
    return report;
}

std::string IsoLocal(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm when{};
    localtime_r(&seconds, &when);
    // Local mean time (a zone's offset before its standard time) has seconds, which an ISO-8601
    // offset cannot carry.
    if (when.tm_gmtoff % 60 != 0)
        gmtime_r(&seconds, &when);
    const long offset = when.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  static_cast<long long>(when.tm_year) + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour,
                  when.tm_min, when.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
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
        if (i)
            out += ',';
        AppendFigure(out, kSpanNames[i], report.Availability[i]);
    }
    out += '}';
    if (report.Probed()) {
        out += ",\"internet_availability\":{";
        for (std::size_t i = 0; i < report.Internet.size(); ++i) {
            if (i)
                out += ',';
            AppendFigure(out, kSpanNames[i], report.Internet[i]);
        }
        out += '}';
    }
    out += ",\"incidents\":[";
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
        if (!incident.State.empty())
            AppendJsonString(out, incident.State);
        else
            out += "null";
        if (incident.Kind == TIncidentKind::RouterRefused)
            out += ",\"status\":" + std::to_string(incident.Status);
        if (incident.Kind == TIncidentKind::RouterUnreachable) {
            out += ",\"message\":";
            AppendJsonString(out, incident.Message);
        }
        out += ",\"drops\":" + std::to_string(incident.Drops);
        out += incident.CutOff ? ",\"cut_off\":true}" : ",\"cut_off\":false}";
    }
    out += ']';
    if (!report.Quality.empty()) {
        out += ",\"quality\":[";
        for (std::size_t i = 0; i < report.Quality.size(); ++i) {
            const THistoryQuality& row = report.Quality[i];
            out += i ? ",{\"minute\":" : "{\"minute\":";
            AppendJsonString(out, IsoLocal(row.MinuteMs));
            char text[256];
            // Without an answer there is no round trip to tell.
            if (row.Received > 0)
                std::snprintf(
                    text, sizeof text,
                    ",\"sent\":%d,\"received\":%d,\"min_us\":%lld,\"median_us\":%lld,\"p95_us\":%lld,"
                    "\"max_us\":%lld,\"jitter_us\":%lld}",
                    row.Sent, row.Received, static_cast<long long>(row.MinUs),
                    static_cast<long long>(row.MedianUs), static_cast<long long>(row.P95Us),
                    static_cast<long long>(row.MaxUs), static_cast<long long>(row.JitterUs));
            else
                std::snprintf(
                    text, sizeof text,
                    ",\"sent\":%d,\"received\":0,\"min_us\":null,\"median_us\":null,\"p95_us\":null,"
                    "\"max_us\":null,\"jitter_us\":null}",
                    row.Sent);
            out += text;
        }
        out += ']';
    }
    out += '}';
    return out;
}

std::string QualityCsv(const std::vector<THistoryQuality>& rows) {
    std::string out = "minute,sent,received,min_us,median_us,p95_us,max_us,jitter_us\r\n";
    for (const THistoryQuality& row : rows) {
        out += IsoLocal(row.MinuteMs);
        char text[160];
        if (row.Received > 0)
            std::snprintf(text, sizeof text, ",%d,%d,%lld,%lld,%lld,%lld,%lld\r\n", row.Sent, row.Received,
                          static_cast<long long>(row.MinUs), static_cast<long long>(row.MedianUs),
                          static_cast<long long>(row.P95Us), static_cast<long long>(row.MaxUs),
                          static_cast<long long>(row.JitterUs));
        else
            std::snprintf(text, sizeof text, ",%d,0,,,,,\r\n", row.Sent);
        out += text;
    }
    return out;
}

std::string ReportCsv(const THistoryReport& report) {
    std::string out = "start,end,seconds,kind,state,drops,status,message,cut_off\r\n";
    for (const TIncident& incident : report.Incidents) {
        out += IsoLocal(incident.Start) + ',';
        out += incident.Ongoing ? std::string() : IsoLocal(incident.End);
        out += ',' + std::to_string(Seconds(incident.End - incident.Start)) + ',';
        out += IncidentKindName(incident.Kind);
        out += ',';
        AppendCsvField(out, incident.State);
        out += ',' + std::to_string(incident.Drops) + ',';
        out +=
            incident.Kind == TIncidentKind::RouterRefused ? std::to_string(incident.Status) : std::string();
        out += ',';
        AppendCsvField(out, incident.Message);
        out += incident.CutOff ? ",1\r\n" : ",0\r\n";
    }
    return out;
}

} // namespace tolvane
