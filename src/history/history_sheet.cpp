#include "history_sheet.h"

#include "core/texts.h"

#include <algorithm>
#include <cmath>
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

std::string WholePercent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0)
        return "0%";
    const double share = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    if (share > 0.0 && share < 1.0)
        return "<1%";
    return std::to_string(static_cast<int>(share)) + '%';
}

} // namespace

std::string LengthText(std::int64_t ms, bool coarse) {
    std::int64_t seconds = std::max<std::int64_t>(0, (ms + 500) / 1000);
    if (coarse && seconds >= 3600)
        seconds = (seconds + 30) / 60 * 60;
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    std::string text;
    if (hours > 0)
        text += Utf8With(TText::DurationHours, std::to_string(hours));
    if (minutes > 0 || (hours > 0 && seconds % 60 != 0))
        text += Utf8With(TText::DurationMinutes, std::to_string(minutes));
    if (seconds % 60 != 0 || text.empty())
        text += Utf8With(TText::DurationSeconds, std::to_string(seconds % 60));
    return text;
}

std::string PercentText(const TAvailability& availability) {
    if (availability.WatchedMs <= 0)
        return {};
    // Hundredths of a percent, rounded; but any downtime keeps it below 100.00% and any up-time
    // above 0.00%, so that the figure never contradicts the downtime beside it.
    auto hundredths = std::llround(10'000.0 * static_cast<double>(availability.UpMs) /
                                   static_cast<double>(availability.WatchedMs));
    if (availability.UpMs < availability.WatchedMs)
        hundredths = std::min(hundredths, 9'999LL);
    if (availability.UpMs > 0)
        hundredths = std::max(hundredths, 1LL);
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%02lld%%", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return text;
}

std::string FigureText(std::string_view name, const TAvailability& availability, const TDowntime& downtime) {
    std::string text(name);
    text += ' ';
    if (availability.WatchedMs <= 0)
        return text + std::string(Utf8(TText::HistoryNoFigure));
    text += PercentText(availability);
    if (downtime.DownMs <= 0 && downtime.Outages == 0)
        text += Utf8(TText::HistoryNoDowntime);
    else
        text += Fill(TText::HistoryDowntime,
                     {LengthText(downtime.DownMs, true), std::to_string(downtime.Outages)});
    return text + Utf8With(TText::HistoryWatched, WholePercent(availability.WatchedMs, availability.SpanMs));
}

// One text per kind: a kind added later needs a line here (the compiler names the switch).
std::string IncidentKindText(TIncidentKind kind) {
    switch (kind) {
    case TIncidentKind::LineDown:
        return std::string(Utf8(TText::HistoryLineDown));
    case TIncidentKind::RouterRefused:
        return std::string(Utf8(TText::HistoryRefused));
    case TIncidentKind::RouterUnreachable:
        return std::string(Utf8(TText::HistoryUnreachable));
    }
    return IncidentKindName(kind);
}

std::string IncidentText(const TIncident& incident) {
    std::string detail = incident.State;
    if (detail.empty() && incident.Status != 0)
        detail = std::to_string(incident.Status);
    if (detail.empty())
        detail = incident.Message;
    std::string text = IncidentKindText(incident.Kind);
    if (!detail.empty())
        text += "（" + detail + "）";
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

std::string SheetCsv(const std::vector<TIncident>& incidents) {
    std::string out = "\xEF\xBB\xBF";
    const std::string_view headers = Utf8(TText::HistorySheetColumns);
    for (const char c : headers)
        out += c == '|' ? ',' : c;
    out += "\r\n";
    for (const TIncident& incident : incidents) {
        out += LocalStamp(incident.Start) + ',';
        out += incident.Ongoing ? std::string(Utf8(TText::HistoryOngoing)) : LocalStamp(incident.End);
        out += ',' + LengthText(incident.End - incident.Start) + ',';
        out += std::to_string((incident.End - incident.Start + 500) / 1000) + ',';
        AppendCsvField(out, IncidentText(incident));
        out += ',' + std::to_string(incident.Drops) + "\r\n";
    }
    return out;
}

} // namespace tolvane
