#include "history_sheet.h"

#include "core/texts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tolvane {
namespace {

// The catalogue text with each "%s" filled in turn.
std::string Fill(TText id, std::initializer_list<std::string_view> values) {
    std::string text(Utf8(id));
    std::size_t from = 0;
    for (const std::string_view value : values) {
        const std::size_t at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

} // namespace

std::string LengthText(std::int64_t ms, bool coarse) {
    std::int64_t seconds = std::max<std::int64_t>(0, (ms + 500) / 1000);
    if (coarse && seconds >= 3600)
        seconds = (seconds + 30) / 60 * 60;
    return DurationWords(seconds);
}

std::string FigureText(std::string_view name, const TAvailability& availability, const TDowntime& downtime) {
    std::string text(name);
    text += ' ';
    text += AvailabilityText(availability);
    if (!availability.Ratio()) {
        // Nothing counted: the span was not watched, or the router never told the line's state.
        const TText why = availability.WatchedMs > 0 ? TText::HistoryLegendUnknown : TText::HistoryNoFigure;
        text += "（" + std::string(Utf8(why)) + "）";
        if (availability.WatchedMs <= 0)
            return text;
    } else if (downtime.DownMs <= 0 && downtime.Outages == 0) {
        text += Utf8(TText::HistoryNoDowntime);
    } else {
        text += Fill(TText::HistoryDowntime,
                     {LengthText(downtime.DownMs, true), std::to_string(downtime.Outages)});
    }
    return text + Utf8With(TText::HistoryWatched, WatchedShareText(availability));
}

// One text per kind; no default, so that a kind added later is named by the compiler.
std::string IncidentKindText(TIncidentKind kind, int status) {
    switch (kind) {
    case TIncidentKind::LineDown:
        return std::string(Utf8(TText::HistoryLineDown));
    case TIncidentKind::ManualDisconnect:
        return std::string(Utf8(TText::HistoryManual));
    case TIncidentKind::RouterRefused:
        return std::string(Utf8(status == 401 ? TText::HistoryAuthError : TText::HistoryRefused));
    case TIncidentKind::RouterUnreachable:
        return std::string(Utf8(TText::HistoryUnreachable));
    case TIncidentKind::InternetDown:
        return std::string(Utf8(TText::HistoryBeyondLine));
    case TIncidentKind::InternetDegraded:
        return std::string(Utf8(TText::HistoryQualityKind));
    }
    return IncidentKindName(kind);
}

std::string IncidentText(const TIncident& incident, TMessageWords words) {
    std::string detail;
    switch (incident.Kind) {
    case TIncidentKind::LineDown:
    case TIncidentKind::ManualDisconnect:
    case TIncidentKind::InternetDown:
    case TIncidentKind::InternetDegraded:
        detail = incident.State;
        break;
    case TIncidentKind::RouterRefused:
        if (incident.Status != 0)
            detail = "HTTP " + std::to_string(incident.Status);
        break;
    case TIncidentKind::RouterUnreachable:
        // The record keeps the link's English message; said in the reader's words where known.
        if (words)
            if (std::string said = words(incident.Message); !said.empty())
                return said;
        detail = incident.Message;
        break;
    }
    std::string text = IncidentKindText(incident.Kind, incident.Status);
    if (!detail.empty())
        text += "（" + detail + "）";
    return text;
}

std::string EndText(const TIncident& incident) {
    if (incident.Ongoing)
        return std::string(Utf8(TText::HistoryOngoing));
    std::string text = LocalStamp(incident.End);
    if (incident.CutOff)
        text += ' ' + std::string(Utf8(TText::HistoryUnwatchedAfter));
    return text;
}

std::string MonthText(TMonth month) {
    return Fill(TText::HistoryMonthName, {std::to_string(month.Year), std::to_string(month.Month)});
}

std::string DayText(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    localtime_r(&seconds, &local);
    std::string_view weekdays = Utf8(TText::HistoryWeekdays);
    for (int i = 0; i < local.tm_wday; ++i)
        weekdays.remove_prefix(weekdays.find('|') + 1);
    return Fill(TText::HistoryDayName, {std::to_string(local.tm_mon + 1), std::to_string(local.tm_mday),
                                        weekdays.substr(0, weekdays.find('|'))});
}

std::string LocalStamp(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

std::string MsText(std::int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(us) / 1000.0);
    return text;
}

std::string SheetCsv(const std::vector<TIncident>& incidents, TMessageWords words,
                     const std::vector<THistoryQuality>& quality) {
    std::string out = "\xEF\xBB\xBF";
    const std::string_view headers = Utf8(TText::HistorySheetColumns);
    for (const char c : headers)
        out += c == '|' ? ',' : c;
    out += "\r\n";
    for (const TIncident& incident : incidents) {
        out += LocalStamp(incident.Start) + ',';
        out += EndText(incident);
        out += ',' + LengthText(incident.End - incident.Start) + ',';
        out += std::to_string((incident.End - incident.Start + 500) / 1000) + ',';
        AppendCsvField(out, IncidentText(incident, words));
        out += ',' + std::to_string(incident.Drops) + "\r\n";
    }
    if (quality.empty())
        return out;
    // The minutes follow in a section of their own, after an empty line: one file to hand on,
    // and a spreadsheet shows both.
    out += "\r\n";
    for (const char c : Utf8(TText::HistoryQualityColumns))
        out += c == '|' ? ',' : c;
    out += "\r\n";
    for (const THistoryQuality& row : quality) {
        out += LocalStamp(row.MinuteMs).substr(0, 16) + ',' + std::to_string(row.Sent) + ',' +
               std::to_string(row.Received) + ',';
        char loss[16];
        std::snprintf(loss, sizeof loss, "%.1f", 100.0 * row.Loss());
        out += loss;
        for (const std::int64_t us : {row.MinUs, row.MedianUs, row.P95Us, row.MaxUs, row.JitterUs})
            out += ',' + (row.Received > 0 ? MsText(us) : std::string());
        out += "\r\n";
    }
    return out;
}

} // namespace tolvane
