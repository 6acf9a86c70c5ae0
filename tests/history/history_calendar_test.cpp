#include "history/history_calendar.h"
#include "history/history_sheet.h"
#include "history_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr std::int64_t kHour = 3'600'000;

// Zones as POSIX rules, so that no time zone files are needed: Japan without summer time, and
// central Europe with it (last Sunday of March, 23 hours; of October, 25 hours).
constexpr const char* kJapan = "JST-9";
constexpr const char* kEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

class TZoned : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        Saved = tz ? std::optional<std::string>(tz) : std::nullopt;
        Zone(kJapan);
    }
    void TearDown() override {
        if (Saved)
            setenv("TZ", Saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void Zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::optional<std::string> Saved;
};

// UTC milliseconds of a UTC date and time.
std::int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

TSpan Span(std::int64_t from, std::int64_t to, TLineCondition kind) {
    TSpan span;
    span.Start = from;
    span.End = to;
    span.Kind = kind;
    return span;
}

TIncident Incident(std::int64_t from, std::int64_t to, int drops = 1) {
    TIncident incident;
    incident.Start = from;
    incident.End = to;
    incident.Drops = drops;
    incident.State = "未通信";
    return incident;
}

TEST_F(TZoned, MonthsAndDaysFollowLocalTime) {
    struct TCase {
        const char* Zone;
        TMonth Month;
        int Day;
        std::int64_t StartUtc;
        std::int64_t LengthMs; // to the next midnight
    };
    const TCase cases[] = {
        {kJapan, {2026, 12}, 1, Utc(2026, 11, 30, 15), 24 * kHour},
        {kJapan, {2026, 12}, 32, Utc(2026, 12, 31, 15), 24 * kHour}, // runs on into January
        {kEurope, {2026, 3}, 29, Utc(2026, 3, 28, 23), 23 * kHour},  // summer time begins
        {kEurope, {2026, 10}, 25, Utc(2026, 10, 24, 22), 25 * kHour},
    };
    for (const TCase& c : cases) {
        Zone(c.Zone);
        SCOPED_TRACE(std::string(c.Zone) + " day " + std::to_string(c.Day));
        EXPECT_EQ(DayStartMs(c.Month, c.Day), c.StartUtc);
        EXPECT_EQ(DayStartMs(c.Month, c.Day + 1) - DayStartMs(c.Month, c.Day), c.LengthMs);
        EXPECT_EQ(MonthOf(c.StartUtc), MonthOf(DayStartMs(c.Month, c.Day) + c.LengthMs - 1));
    }
    Zone(kJapan);
    EXPECT_EQ(MonthOf(Utc(2026, 11, 30, 15)), (TMonth{2026, 12})); // already December in Japan
    EXPECT_EQ(MonthOf(Utc(2026, 11, 30, 14, 59)), (TMonth{2026, 11}));
    EXPECT_EQ(AddMonths({2026, 12}, 1), (TMonth{2027, 1}));
    EXPECT_EQ(AddMonths({2026, 1}, -1), (TMonth{2025, 12}));
    EXPECT_EQ(AddMonths({2026, 3}, -14), (TMonth{2025, 1}));
    EXPECT_EQ(DaysIn({2028, 2}), 29);
    EXPECT_EQ(DaysIn({2100, 2}), 28);
    EXPECT_EQ(DaysIn({2000, 2}), 29);
    EXPECT_EQ(DaysIn({2026, 4}), 30);
    // 400 days back from mid-December 2026 is in November 2025.
    EXPECT_EQ(FirstKeptMonth(Utc(2026, 12, 16, 6), 400), (TMonth{2025, 11}));
}

// Each day of a month: its share, its downtime and outages, and the class its bar is drawn in.
// The share and the downtime are of the time the line's state was known; the user's own
// disconnect and the router not telling the state are neither up nor down, nor outages.
TEST_F(TZoned, DaysOfAMonth) {
    const TMonth month{2026, 12};
    const auto d = [&](int day) { return DayStartMs(month, day); };
    const std::int64_t now = d(7) + 12 * kHour;
    // Day 1 all up; day 2 a 10-minute outage and, two minutes before midnight, the start of a long
    // one of two drops (minor, 99.2%) that makes day 3 major; day 4 not watched; day 5 up; day 6
    // an hour disconnected by the user and an hour the router not reached, else up (full); day 7
    // the router refusing until now.
    const std::vector<TSpan> spans = {
        Span(d(1), d(2) + 5 * kHour, TLineCondition::Up),
        Span(d(2) + 5 * kHour, d(2) + 5 * kHour + 600'000, TLineCondition::Down),
        Span(d(2) + 5 * kHour + 600'000, d(3) - 120'000, TLineCondition::Up),
        Span(d(3) - 120'000, d(3) + 2 * kHour, TLineCondition::Down),
        Span(d(3) + 2 * kHour, d(4), TLineCondition::Up),
        Span(d(5), d(6) + kHour, TLineCondition::Up),
        Span(d(6) + kHour, d(6) + 2 * kHour, TLineCondition::Manual),
        Span(d(6) + 2 * kHour, d(6) + 3 * kHour, TLineCondition::Up),
        Span(d(6) + 3 * kHour, d(6) + 4 * kHour, TLineCondition::Unreachable),
        Span(d(6) + 4 * kHour, d(7), TLineCondition::Up),
        Span(d(7), now, TLineCondition::Refused),
    };
    const auto incident = [](std::int64_t from, std::int64_t to, TIncidentKind kind) {
        TIncident made = Incident(from, to);
        made.Kind = kind;
        return made;
    };
    const std::vector<TIncident> incidents = {
        Incident(d(2) + 5 * kHour, d(2) + 5 * kHour + 600'000), Incident(d(3) - 120'000, d(3) + 2 * kHour, 2),
        incident(d(6) + kHour, d(6) + 2 * kHour, TIncidentKind::ManualDisconnect),
        incident(d(6) + 3 * kHour, d(6) + 4 * kHour, TIncidentKind::RouterUnreachable),
        incident(d(7), now, TIncidentKind::RouterRefused)};
    const auto days = MonthDays(spans, incidents, month, now);
    ASSERT_EQ(days.size(), 31u);
    struct TExpected {
        TDayClass Class;
        std::int64_t DownMs;
        int Outages;
        std::int64_t WatchedMs;
        std::int64_t CountedMs;
    };
    const TExpected expected[] = {
        {TDayClass::Full, 0, 0, 24 * kHour, 24 * kHour},
        {TDayClass::Minor, 600'000 + 120'000, 1 + 2, 24 * kHour, 24 * kHour},
        {TDayClass::Major, 2 * kHour, 2, 24 * kHour, 24 * kHour},
        {TDayClass::Unwatched, 0, 0, 0, 0},
        {TDayClass::Full, 0, 0, 24 * kHour, 24 * kHour},
        {TDayClass::Full, 0, 0, 24 * kHour, 22 * kHour},
        {TDayClass::Unknown, 0, 0, 12 * kHour, 0},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("day " + std::to_string(i + 1));
        EXPECT_EQ(days[i].Class, expected[i].Class);
        EXPECT_EQ(days[i].Downtime.DownMs, expected[i].DownMs);
        EXPECT_EQ(days[i].Downtime.Outages, expected[i].Outages);
        EXPECT_EQ(days[i].Availability.WatchedMs, expected[i].WatchedMs);
        EXPECT_EQ(days[i].Availability.CountedMs, expected[i].CountedMs);
        EXPECT_FALSE(days[i].Future);
    }
    EXPECT_EQ(days[6].To, now); // today ends now
    EXPECT_TRUE(days[7].Future);
    EXPECT_EQ(days[7].Class, TDayClass::Unwatched);
    EXPECT_EQ(days[30].From, DayStartMs(month, 31));
}

TEST_F(TZoned, AxisTicksAreRoundLocalTimes) {
    struct TCase {
        const char* Name;
        const char* Zone;
        std::int64_t From, To, MinStep;
        std::vector<std::string> Texts;
        std::int64_t FirstAt;
    };
    const std::int64_t dayJapan = DayStartMs({2026, 12}, 16); // Japan, at the test's start
    const TCase cases[] = {
        {"24 hours, every 6 hours",
         kJapan,
         dayJapan + 30 * 60'000,
         dayJapan + kDayMs + 30 * 60'000,
         5 * kHour,
         {"6時", "12時", "18時", "0時"},
         dayJapan + 6 * kHour},
        {"24 hours, room for every 3 hours",
         kJapan,
         dayJapan - kHour,
         dayJapan + 23 * kHour,
         3 * kHour,
         {"0時", "3時", "6時", "9時", "12時", "15時", "18時", "21時"},
         dayJapan},
        {"7 days, a label each midnight",
         kJapan,
         dayJapan + kHour,
         dayJapan + 7 * kDayMs + kHour,
         kHour,
         {"12/17", "12/18", "12/19", "12/20", "12/21", "12/22", "12/23"},
         dayJapan + kDayMs},
        {"30 days, every 5 days over the month's end",
         kJapan,
         dayJapan,
         dayJapan + 30 * kDayMs,
         4 * kDayMs,
         {"12/17", "12/22", "12/27", "1/1", "1/6", "1/11"},
         dayJapan + kDayMs},
        // The day summer time begins has no 2 o'clock; the labels stay on whole local hours.
        {"summer time begins",
         kEurope,
         Utc(2026, 3, 28, 23),
         Utc(2026, 3, 29, 22),
         2 * kHour,
         {"0時", "4時", "6時", "8時", "10時", "12時", "14時", "16時", "18時", "20時", "22時"},
         Utc(2026, 3, 28, 23)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Zone(c.Zone);
        const auto ticks = AxisTicks(c.From, c.To, c.MinStep);
        std::vector<std::string> texts;
        for (const TTick& tick : ticks) {
            texts.push_back(tick.Text);
            EXPECT_GE(tick.At, c.From);
            EXPECT_LT(tick.At, c.To);
        }
        EXPECT_EQ(texts, c.Texts);
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.front().At, c.FirstAt);
    }
    EXPECT_TRUE(AxisTicks(10, 10, 1).empty());
}

TEST(HistorySheet, Lengths) {
    const std::pair<std::int64_t, std::string> lengths[] = {
        {0, "0秒"},
        {499, "0秒"},
        {500, "1秒"},
        {400'000, "6分40秒"},
        {360'000, "6分"},
        {3'600'000, "1時間"},
        {3'723'000, "1時間2分3秒"},
        {3'603'000, "1時間0分3秒"},
        {90 * 3'600'000LL, "90時間"},
    };
    for (const auto& [ms, text] : lengths)
        EXPECT_EQ(LengthText(ms), text) << ms;
    const std::pair<std::int64_t, std::string> totals[] = {{400'000, "6分40秒"},    {3'599'000, "59分59秒"},
                                                           {3'723'000, "1時間2分"}, {21'500'000, "5時間58分"},
                                                           {3'629'000, "1時間"},    {3'631'000, "1時間1分"}};
    for (const auto& [ms, text] : totals)
        EXPECT_EQ(LengthText(ms, true), text) << ms;
}

TEST(HistorySheet, FiguresAndIncidentTexts) {
    TAvailability day;
    day.SpanMs = kDayMs;
    day.WatchedMs = day.CountedMs = kDayMs;
    day.UpMs = kDayMs - 400'000;
    EXPECT_EQ(FigureText("過去24時間", day, {400'000, 2}), "過去24時間 99.54%（停止 6分40秒・2回）監視 100%");
    TAvailability clean = day;
    clean.UpMs = clean.CountedMs = clean.WatchedMs = kDayMs / 2;
    EXPECT_EQ(FigureText("過去7日", clean, {}), "過去7日 100.00%（停止なし）監視 50%");
    // Half the day the router did not tell the state: the figure is of the other half.
    const TAvailability known{kDayMs / 2 - 60'000, kDayMs / 2, kDayMs, kDayMs};
    EXPECT_EQ(FigureText("過去24時間", known, {60'000, 1}), "過去24時間 99.86%（停止 1分・1回）監視 100%");
    // Watched, but the state never known: no figure, and why.
    EXPECT_EQ(FigureText("過去24時間", TAvailability{0, 0, kDayMs / 4, kDayMs}, {}),
              "過去24時間 —（状態不明）監視 25%");
    EXPECT_EQ(FigureText("2026年12月", TAvailability{0, 0, 0, kDayMs}, {}), "2026年12月 —（監視なし）");
    TAvailability bad = day;
    bad.UpMs = kDayMs - 21'500'000;
    EXPECT_EQ(FigureText("11月28日（土）", bad, {21'500'000, 43}),
              "11月28日（土） 75.12%（停止 5時間58分・43回）監視 100%");
    EXPECT_EQ(MonthText({2026, 12}), "2026年12月");

    const auto incident = [](TIncidentKind kind, const char* state, int status, const char* message) {
        TIncident made = Incident(0, 1);
        made.Kind = kind;
        made.State = state;
        made.Status = status;
        made.Message = message;
        return made;
    };
    // The reader's words for one message of the router link.
    const TMessageWords words = [](std::string_view message) {
        return std::string(message == "timeout" ? "時間内に応答がありません" : "");
    };
    const struct {
        TIncident Incident;
        TMessageWords Words;
        const char* Kind;
        const char* Text;
    } cases[] = {
        {incident(TIncidentKind::LineDown, "未通信", 200, ""), nullptr, "回線切断", "回線切断（未通信）"},
        {incident(TIncidentKind::ManualDisconnect, "未通信", 200, ""), nullptr, "手動切断",
         "手動切断（未通信）"},
        {incident(TIncidentKind::RouterRefused, "", 401, ""), nullptr, "認証エラー",
         "認証エラー（HTTP 401）"},
        {incident(TIncidentKind::RouterRefused, "", 403, ""), nullptr, "ルーターが拒否",
         "ルーターが拒否（HTTP 403）"},
        {incident(TIncidentKind::RouterUnreachable, "", 0, "timeout"), nullptr, "ルーターに届かない",
         "ルーターに届かない（timeout）"},
        {incident(TIncidentKind::RouterUnreachable, "", 0, "timeout"), words, "ルーターに届かない",
         "時間内に応答がありません"},
        {incident(TIncidentKind::RouterUnreachable, "", 0, "reset"), words, "ルーターに届かない",
         "ルーターに届かない（reset）"},
        {incident(TIncidentKind::RouterUnreachable, "", 0, ""), nullptr, "ルーターに届かない",
         "ルーターに届かない"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(IncidentKindText(c.Incident.Kind, c.Incident.Status), c.Kind);
        EXPECT_EQ(IncidentText(c.Incident, c.Words), c.Text);
    }
}

TEST_F(TZoned, SheetCsvOpensInASpreadsheet) {
    const std::int64_t start = Utc(2026, 12, 15, 22, 48); // 07:48 in Japan
    TIncident first = Incident(start + 36'000, start + 36'000 + 400'000, 2);
    first.CutOff = true; // the program ended there
    TIncident second = Incident(start + kHour, start + kHour + 5'000);
    second.Kind = TIncidentKind::RouterUnreachable;
    second.State.clear();
    second.Message = "refused, \"closed\"";
    second.Ongoing = true;
    EXPECT_EQ(SheetCsv({first, second}),
              "\xEF\xBB\xBF"
              "開始,終了,長さ,長さ（秒）,内容,回数\r\n"
              "2026/12/16 07:48:36,2026/12/16 07:55:16 以降 監視なし,6分40秒,400,回線切断（未通信）,2\r\n"
              "2026/12/16 08:48:00,継続中,5秒,5,\"ルーターに届かない（refused, \"\"closed\"\"）\",1\r\n");
    EXPECT_EQ(DayText(start), "12月16日（水）");
    EXPECT_EQ(DayText(DayStartMs({2026, 12}, 20)), "12月20日（日）");
    EXPECT_EQ(DayText(DayStartMs({2026, 12}, 26) - 1), "12月25日（金）");
    EXPECT_EQ(DayText(DayStartMs({2026, 12}, 26)), "12月26日（土）");
    EXPECT_EQ(SheetCsv({}), "\xEF\xBB\xBF開始,終了,長さ,長さ（秒）,内容,回数\r\n");
}

} // namespace
