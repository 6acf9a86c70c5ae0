#include "history/history_compute.h"
#include "history_events.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace tolvane;
using namespace tolvane::test;

namespace {

struct TExpectedIncident {
    std::int64_t Start, End; // seconds
    TIncidentKind Kind;
    int Drops;
    bool Ongoing = false;
    std::string State = {};
};

struct TCase {
    const char* Name;
    std::vector<THistoryEvent> Events;
    TRecordEnd End; // in seconds here
    std::vector<TExpectedIncident> Incidents;
    std::int64_t UpSeconds;
    std::int64_t WatchedSeconds;
};

constexpr auto kDown = TIncidentKind::LineDown;

const std::vector<TCase> kCases = {
    {"one outage",
     {Start(0), Up(1), Down(100), Up(160), Stop(1000)},
     {1000, false},
     {{100, 160, kDown, 1, false, "未通信"}},
     939,
     999},
    {"changing states around an outage count in",
     {Start(0), Up(0), State(100, 5, 1, "切断処理中"), Down(110), Dialling(200), Up(220), Stop(300)},
     {300, false},
     {{100, 220, kDown, 1, false, "未通信"}},
     180,
     300},
    {"changing alone is no outage",
     {Start(0), Up(0), Dialling(100), Up(110), Stop(200)},
     {200, false},
     {},
     190,
     200},
    {"outages closer than the merge time are one",
     {Start(0), Up(0), Down(100), Up(130), Down(150), Up(170), Down(300), Up(310), Stop(400)},
     {400, false},
     {{100, 170, kDown, 2}, {300, 310, kDown, 1}},
     340,
     400},
    {"no merging across unwatched time",
     {Start(0), Up(0), Down(100), Up(110), Pause(120), Resume(125), Up(125), Down(130), Up(140), Stop(200)},
     {200, false},
     {{100, 110, kDown, 1}, {130, 140, kDown, 1}},
     175,
     195},
    {"the program not running is neither outage nor up-time",
     {Start(0), Up(0), Down(100), Stop(150), Start(1000), Down(1000), Up(1100), Stop(1200)},
     {1200, false},
     {{100, 150, kDown, 1}, {1000, 1100, kDown, 1}},
     200,
     350},
    {"a sleep ends the outage before it and counts for nothing",
     {Start(0), Up(0), Down(50), Pause(60), Resume(3600), Down(3600), Up(3610), Stop(3700)},
     {3700, false},
     {{50, 60, kDown, 1}, {3600, 3610, kDown, 1}},
     140,
     160},
    {"a clock set back counts the same time once",
     {Start(0), Up(0), Down(100), Up(200), Stop(300), Start(150), Up(150), Down(400), Up(450), Stop(500)},
     {500, false},
     {{100, 200, kDown, 1}, {400, 450, kDown, 1}},
     350,
     500},
    {"an outage still going",
     {Start(0), Up(0), Down(100)},
     {500, true},
     {{100, 500, kDown, 1, true}},
     100,
     500},
    {"a record that stopped without a stop ends at its last sign",
     {Start(0), Up(0), Down(100)},
     {300, false},
     {{100, 300, kDown, 1, false}},
     100,
     300},
    {"a crash before the next start",
     {Start(0), Up(0), Down(100), Lost(200), Start(1000), Up(1000), Stop(1100)},
     {1100, false},
     {{100, 200, kDown, 1}},
     200,
     300},
    {"the longest part names the incident",
     {Start(0), Up(0), Refused(100), Unreachable(110), Up(300), Stop(400)},
     {400, false},
     {{100, 300, TIncidentKind::RouterUnreachable, 1}},
     200,
     400},
    {"a refusal",
     {Start(0), Up(0), Refused(100, 401), Up(130)},
     {200, false},
     {{100, 130, TIncidentKind::RouterRefused, 1}},
     170,
     200},
    {"before the first check nothing is watched", {Start(0), Stop(50)}, {50, false}, {}, 0, 0},
    {"addresses and commands change nothing",
     {Start(0), Up(0), Mark(THistoryKind::Command, 50, kCommandDisconnect), Mark(THistoryKind::Address, 60),
      Down(70), Mark(THistoryKind::Command, 80, kCommandConnect), Up(90), Stop(100)},
     {100, false},
     {{70, 90, kDown, 1}},
     80,
     100},
};

class HistoryCompute : public testing::TestWithParam<TCase> {};

TEST_P(HistoryCompute, IncidentsAndAvailability) {
    const TCase& c = GetParam();
    const TRecordEnd end{c.End.At * 1000, c.End.Live};
    const auto spans = BuildSpans(c.Events, end.At);
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE(spans[i - 1].End, spans[i].Start) << "spans overlap";
    const auto incidents = FindIncidents(spans, 60'000, end);
    ASSERT_EQ(incidents.size(), c.Incidents.size());
    for (std::size_t i = 0; i < incidents.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(incidents[i].Start, c.Incidents[i].Start * 1000);
        EXPECT_EQ(incidents[i].End, c.Incidents[i].End * 1000);
        EXPECT_EQ(incidents[i].Kind, c.Incidents[i].Kind);
        EXPECT_EQ(incidents[i].Drops, c.Incidents[i].Drops);
        EXPECT_EQ(incidents[i].Ongoing, c.Incidents[i].Ongoing);
        if (!c.Incidents[i].State.empty()) {
            EXPECT_EQ(incidents[i].State, c.Incidents[i].State);
        }
    }
    const TAvailability figure = ComputeAvailability(spans, -1'000'000, 10'000'000);
    EXPECT_EQ(figure.UpMs, c.UpSeconds * 1000);
    EXPECT_EQ(figure.WatchedMs, c.WatchedSeconds * 1000);
    EXPECT_EQ(figure.Ratio().has_value(), c.WatchedSeconds > 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HistoryCompute, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.Name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(HistoryComputeEnd, WhereTheRecordEnds) {
    const std::int64_t minute = 60'000;
    struct TEndCase {
        std::vector<THistoryEvent> Events;
        std::int64_t Heartbeat, Now, At;
        bool Live;
    } cases[] = {
        {{Start(0), Up(0), Stop(600)}, 0, 900'000, 600'000, false},        // stopped in order
        {{Start(0), Up(0)}, 580'000, 600'000, 600'000, true},              // a recent heartbeat
        {{Start(0), Up(0)}, 120'000, 100 * minute, 120'000, false},        // killed long ago
        {{Start(0), Up(0)}, 0, 2 * minute, 2 * minute, true},              // just started
        {{Start(0), Up(0), Lost(300)}, 0, 400'000, 300'000, false},        // marked lost
        {{}, 0, 5 * minute, 5 * minute, false},                            // nothing yet
        {{Start(0), Up(0), Pause(100)}, 100'000, 200'000, 100'000, false}, // asleep
    };
    for (const auto& c : cases) {
        const TRecordEnd end = FindRecordEnd(c.Events, c.Heartbeat, c.Now);
        EXPECT_EQ(end.At, c.At);
        EXPECT_EQ(end.Live, c.Live);
    }
}

TEST(HistoryComputeAvailability, ClippedToTheSpan) {
    const auto spans = BuildSpans({Start(0), Up(0), Down(100), Up(200), Pause(300)}, 300'000);
    const TAvailability figure = ComputeAvailability(spans, 150'000, 400'000);
    EXPECT_EQ(figure.UpMs, 100'000);
    EXPECT_EQ(figure.WatchedMs, 150'000);
    EXPECT_EQ(figure.SpanMs, 250'000);
    EXPECT_DOUBLE_EQ(*figure.Ratio(), 100.0 / 150.0);
}

TEST(HistoryComputeTimeline, WorstThingPerColumnAndGapsUnwatched) {
    const auto spans = BuildSpans({Start(0), Up(0), Down(50), Pause(60), Resume(80), Dialling(80)}, 100'000);
    using K = TColumnKind;
    const std::vector<K> expected = {K::Up,   K::Up,        K::Up,        K::Up,       K::Up,
                                     K::Down, K::Unwatched, K::Unwatched, K::Changing, K::Changing};
    EXPECT_EQ(TimelineColumns(spans, 0, 100'000, 10), expected);
    // A column that holds a short outage shows it.
    EXPECT_EQ(TimelineColumns(spans, 0, 100'000, 2), (std::vector<K>{K::Up, K::Down}));
    EXPECT_TRUE(TimelineColumns(spans, 0, 100'000, 0).empty());
}

class HistoryReportText : public testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        SavedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    }
    void TearDown() override {
        if (SavedTz)
            setenv("TZ", SavedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void Zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::optional<std::string> SavedTz;
};

TEST_F(HistoryReportText, JsonAndCsv) {
    Zone("JST-9");
    const std::int64_t now = 1'800'000'000'000; // 2027-01-15T17:00:00+09:00
    const std::int64_t s = now / 1000;
    const std::vector<THistoryEvent> events = {Start(s - 1000),
                                               Up(s - 1000),
                                               Down(s - 500),
                                               Up(s - 440),
                                               Unreachable(s - 100, "connection \"refused\""),
                                               Refused(s - 50)};
    const THistoryReport report = MakeHistoryReport(events, now - 10'000, now, now - 86'400'000, 60'000);
    EXPECT_EQ(ReportJson(report),
              "{\"since\":\"2027-01-14T17:00:00+09:00\",\"until\":\"2027-01-15T17:00:00+09:00\","
              "\"availability\":{\"24h\":{\"up_seconds\":840,\"watched_seconds\":1000,\"ratio\":0.84},"
              "\"7d\":{\"up_seconds\":840,\"watched_seconds\":1000,\"ratio\":0.84},"
              "\"30d\":{\"up_seconds\":840,\"watched_seconds\":1000,\"ratio\":0.84}},"
              "\"incidents\":[{\"start\":\"2027-01-15T16:51:40+09:00\",\"end\":\"2027-01-15T16:52:40+09:00\","
              "\"seconds\":60,\"kind\":\"line-down\",\"state\":\"未通信\",\"drops\":1},"
              "{\"start\":\"2027-01-15T16:58:20+09:00\",\"end\":null,\"seconds\":100,"
              "\"kind\":\"router-unreachable\",\"state\":null,\"message\":\"connection \\\"refused\\\"\","
              "\"drops\":1}]}");
    EXPECT_EQ(ReportCsv(report),
              "start,end,seconds,kind,state,drops,status,message\r\n"
              "2027-01-15T16:51:40+09:00,2027-01-15T16:52:40+09:00,60,line-down,未通信,1,,\r\n"
              "2027-01-15T16:58:20+09:00,,100,router-unreachable,,1,,\"connection "
              "\"\"refused\"\"\"\r\n");
}

TEST_F(HistoryReportText, NothingWatchedGivesNullRatios) {
    Zone("UTC");
    const THistoryReport report = MakeHistoryReport({}, 0, 0, -3'600'000, 60'000);
    EXPECT_EQ(ReportJson(report),
              "{\"since\":\"1969-12-31T23:00:00+00:00\",\"until\":\"1970-01-01T00:00:00+00:00\","
              "\"availability\":{\"24h\":{\"up_seconds\":0,\"watched_seconds\":0,\"ratio\":null},"
              "\"7d\":{\"up_seconds\":0,\"watched_seconds\":0,\"ratio\":null},"
              "\"30d\":{\"up_seconds\":0,\"watched_seconds\":0,\"ratio\":null}},\"incidents\":[]}");
    Zone("<-0330>3:30");
    EXPECT_EQ(IsoLocal(0), "1969-12-31T20:30:00-03:30");
}

TEST(HistoryReport, IncidentsOutsideTheSpanAreLeftOut) {
    const std::int64_t now = 10'000'000;
    const std::vector<THistoryEvent> events = {Start(0),   Up(0),    Down(100), Up(200),
                                               Down(9000), Up(9100), Stop(9500)};
    const THistoryReport report = MakeHistoryReport(events, 0, now, 5'000'000, 60'000);
    ASSERT_EQ(report.Incidents.size(), 1u);
    EXPECT_EQ(report.Incidents[0].Start, 9'000'000);
    EXPECT_FALSE(report.Incidents[0].Ongoing);
}

} // namespace
