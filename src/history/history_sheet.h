#pragma once

#include "history_calendar.h"
#include "history_compute.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The history in words for people (Japanese, UTF-8): the page, the report and the CSV file
// a spreadsheet opens.
namespace tolvane {

// "6分40秒", "1時間2分3秒"; whole seconds, rounded. Coarse: from an hour on, whole minutes
// ("5時間58分"), for totals.
std::string LengthText(std::int64_t ms, bool coarse = false);
// "過去24時間 99.54%（停止 6分40秒・2回）監視 99%"; name is the span's ("過去24時間", "2026年12月").
// The figure is AvailabilityText's; without one, why ("—（状態不明）監視 100%", "—（監視なし）").
std::string FigureText(std::string_view name, const TAvailability& availability, const TDowntime& downtime);
// Turns the router link's message (English) into the reader's words; empty when it has none.
using TMessageWords = std::string (*)(std::string_view message);
// The kind of an incident: one text for each kind, a refusal of the credentials (401) its own.
std::string IncidentKindText(TIncidentKind kind, int status = 0);
// The incident with what the router said: "回線切断（未通信）", "認証エラー（HTTP 401）"; an
// unreachable router in words's text when it has one.
std::string IncidentText(const TIncident& incident, TMessageWords words = nullptr);
// The end as the list, the report and the CSV give it: "継続中", or the local time with
// "以降 監視なし" after it when unwatched time cut the incident off.
std::string EndText(const TIncident& incident);
std::string MonthText(TMonth month);
// "12月3日（木）" for the local day that holds ms.
std::string DayText(std::int64_t ms);
// "2026/12/16 07:48:36" in local time.
std::string LocalStamp(std::int64_t ms);
// The incidents, one row each, as a spreadsheet on a Japanese desktop opens them: UTF-8 with
// a byte-order mark, Japanese headers, local times, CRLF. Minutes of quality, when given, follow
// after an empty line in a section with headers of its own.
std::string SheetCsv(const std::vector<TIncident>& incidents, TMessageWords words = nullptr,
                     const std::vector<THistoryQuality>& quality = {});
// Microseconds as milliseconds with one decimal: "12.3".
std::string MsText(std::int64_t us);

} // namespace tolvane
