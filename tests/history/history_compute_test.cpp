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
    bool CutOff = false; // unwatched time came after it, not the line back
};

struct TCase {
    const char* Name;
    std::vector<THistoryEvent> Events;
    TRecordEnd End; // in seconds here
    std::vector<TExpectedIncident> Incidents;
    std::int64_t UpSeconds;
    std::int64_t WatchedSeconds;
    std::int64_t CountedSeconds; // the line's state known, the user's own disconnects left out
};

constexpr auto kDown = TIncidentKind::LineDown;
constexpr auto kManual = TIncidentKind::ManualDisconnect;
constexpr auto kRefused = TIncidentKind::RouterRefused;
constexpr auto kUnreachable = TIncidentKind::RouterUnreachable;

THistoryEvent Command(std::int64_t s, int detail) {
    return Mark(THistoryKind::Command, s, detail);
}
THistoryEvent UserDisconnect(std::int64_t s) {
    return Command(s, kCommandDisconnect);
}
THistoryEvent UserConnect(std::int64_t s) {
    return Command(s, kCommandConnect);
}

const std::vector<TCase> kCases = {
    {"one outage",
     {Start(0), Up(1), Down(100), Up(160), Stop(1000)},
     {1000, false},
     {{100, 160, kDown, 1, false, "未通信"}},
     939,
     999,
     999},
    {"changing states around an outage count in",
     {Start(0), Up(0), State(100, 5, 1, "切断処理中"), Down(110), Dialling(200), Up(220), Stop(300)},
     {300, false},
     {{100, 220, kDown, 1, false, "未通信"}},
     180,
     300,
     300},
    {"changing alone is no outage",
     {Start(0), Up(0), Dialling(100), Up(110), Stop(200)},
     {200, false},
     {},
     190,
     200,
     200},
    {"outages closer than the merge time are one",
     {Start(0), Up(0), Down(100), Up(130), Down(150), Up(170), Down(300), Up(310), Stop(400)},
     {400, false},
     {{100, 170, kDown, 2}, {300, 310, kDown, 1}},
     340,
     400,
     400},
    {"no merging across unwatched time",
     {Start(0), Up(0), Down(100), Up(110), Pause(120), Resume(125), Up(125), Down(130), Up(140), Stop(200)},
     {200, false},
     {{100, 110, kDown, 1}, {130, 140, kDown, 1}},
     175,
     195,
     195},
    {"the program not running is neither outage nor up-time",
     {Start(0), Up(0), Down(100), Stop(150), Start(1000), Down(1000), Up(1100), Stop(1200)},
     {1200, false},
     {{100, 150, kDown, 1, false, "未通信", true}, {1000, 1100, kDown, 1}},
     200,
     350,
     350},
    {"a sleep ends the outage before it and counts for nothing",
     {Start(0), Up(0), Down(50), Pause(60), Resume(3600), Down(3600), Up(3610), Stop(3700)},
     {3700, false},
     {{50, 60, kDown, 1, false, {}, true}, {3600, 3610, kDown, 1}},
     140,
     160,
     160},
    {"a clock set back counts the same time once",
     {Start(0), Up(0), Down(100), Up(200), Stop(300), Start(150), Up(150), Down(400), Up(450), Stop(500)},
     {500, false},
     {{100, 200, kDown, 1}, {400, 450, kDown, 1}},
     350,
     500,
     500},
    {"an outage still going",
     {Start(0), Up(0), Down(100)},
     {500, true},
     {{100, 500, kDown, 1, true}},
     100,
     500,
     500},
    {"a record that stopped without a stop ends at its last sign",
     {Start(0), Up(0), Down(100)},
     {300, false},
     {{100, 300, kDown, 1, false, {}, true}},
     100,
     300,
     300},
    {"a crash before the next start",
     {Start(0), Up(0), Down(100), Lost(200), Start(1000), Up(1000), Stop(1100)},
     {1100, false},
     {{100, 200, kDown, 1, false, {}, true}},
     200,
     300,
     300},
    {"a refusal and the router not reached are incidents of their own and not down",
     {Start(0), Up(0), Refused(100), Unreachable(110), Up(300), Stop(400)},
     {400, false},
     {{100, 110, kRefused, 1}, {110, 300, kUnreachable, 1}},
     200,
     400,
     200},
    {"a refusal",
     {Start(0), Up(0), Refused(100, 401), Up(130)},
     {200, false},
     {{100, 130, kRefused, 1}},
     170,
     200,
     170},
    {"a router out of reach for long leaves the figure to the time it was known",
     {Start(0), Up(0), Unreachable(100), Up(1000), Stop(1100)},
     {1100, false},
     {{100, 1000, kUnreachable, 1}},
     200,
     1100,
     200},
    {"changing states join the line-down beside them, never the unknown",
     {Start(0), Up(0), Dialling(100), Down(110), Unreachable(150), Dialling(200), Up(210), Stop(300)},
     {300, false},
     {{100, 150, kDown, 1}, {150, 200, kUnreachable, 1}},
     190,
     300,
     250},
    {"a 401 never merges into a line outage",
     {Start(0), Up(0), Down(100), Up(110), Refused(120), Up(130), Down(140), Up(150), Stop(300)},
     {300, false},
     {{100, 110, kDown, 1}, {120, 130, kRefused, 1}, {140, 150, kDown, 1}},
     270,
     300,
     290},
    {"before the first check nothing is watched", {Start(0), Stop(50)}, {50, false}, {}, 0, 0, 0},
    {"addresses and the watchdog's own commands change nothing",
     {Start(0), Up(0), Command(50, kCommandDisconnect + kCommandByWatchdog), Mark(THistoryKind::Address, 60),
      Down(70), Command(80, kCommandConnect + kCommandByWatchdog), Up(90), Stop(100)},
     {100, false},
     {{70, 90, kDown, 1}},
     80,
     100,
     100},
    {"the user's disconnect until the first check after the next connect is no outage",
     {Start(0), Up(0), UserDisconnect(100), State(101, 5, 1, "切断処理中"), Down(105), UserConnect(500),
      Dialling(510), Up(515), Stop(600)},
     {600, false},
     {{101, 510, kManual, 1, false, "未通信"}},
     186,
     600,
     191},
    {"the line already down when the user disconnects: the outage ends there",
     {Start(0), Up(0), Down(100), UserDisconnect(130), UserConnect(200), Up(210), Stop(300)},
     {300, false},
     {{100, 130, kDown, 1}, {130, 210, kManual, 1}},
     190,
     300,
     220},
    {"the line seen up after a disconnect ends the user's part",
     {Start(0), Up(0), UserDisconnect(100), Up(102), Down(200), Up(230), Stop(300)},
     {300, false},
     {{200, 230, kDown, 1}},
     270,
     300,
     300},
    {"a disconnect from the command line lasts across a restart until the connect",
     {Start(0), Up(0), Command(50, kCommandDisconnect + kCommandByCommandLine), Down(60), Stop(100),
      Start(1000), Down(1000), Command(1100, kCommandConnect + kCommandByCommandLine), Up(1105), Stop(1200)},
     {1200, false},
     {{60, 100, kManual, 1, false, {}, true}, {1000, 1105, kManual, 1}},
     155,
     300,
     155},
    {"the user's disconnect never merges into a line outage",
     {Start(0), Up(0), Down(100), Up(110), UserDisconnect(120), Down(121), UserConnect(130), Up(131),
      Stop(200)},
     {200, false},
     {{100, 110, kDown, 1}, {121, 131, kManual, 1}},
     180,
     200,
     190},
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
        EXPECT_EQ(IncidentKindName(incidents[i].Kind), std::string(IncidentKindName(c.Incidents[i].Kind)));
        EXPECT_EQ(incidents[i].Drops, c.Incidents[i].Drops);
        EXPECT_EQ(incidents[i].Ongoing, c.Incidents[i].Ongoing);
        EXPECT_EQ(incidents[i].CutOff, c.Incidents[i].CutOff);
        if (!c.Incidents[i].State.empty()) {
            EXPECT_EQ(incidents[i].State, c.Incidents[i].State);
        }
    }
    const TAvailability figure = ComputeAvailability(spans, -1'000'000, 10'000'000);
    EXPECT_EQ(figure.UpMs, c.UpSeconds * 1000);
    EXPECT_EQ(figure.WatchedMs, c.WatchedSeconds * 1000);
    EXPECT_EQ(figure.CountedMs, c.CountedSeconds * 1000);
    EXPECT_EQ(figure.Ratio().has_value(), c.CountedSeconds > 0);
}

INSTANTIATE_TEST_SUITE_P(Table, HistoryCompute, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.Name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Past the line: the internet's incidents begin only while the line reads up and end where the
// internet is back, where probing stops telling, or where the line stops reading up; its
// availability counts the time probing told the state.
TEST(HistoryComputeInternet, IncidentsPastTheLineAndTheirAvailability) {
    constexpr auto kPast = TIncidentKind::InternetDown;
    constexpr auto kPoor = TIncidentKind::InternetDegraded;
    const auto net = [](std::int64_t s, int state) { return Internet(s, state); };
    const struct {
        const char* Name;
        std::vector<THistoryEvent> Events;
        TRecordEnd End; // seconds
        std::vector<TExpectedIncident> Incidents;
        std::int64_t Reached, Watched, Counted; // the internet's, seconds
    } cases[] = {
        {"never probed: nothing past the line, no figure",
         {Start(0), Up(0), Down(100), Up(200), Stop(300)},
         {300, false},
         {{100, 200, kDown, 1}},
         0,
         0,
         0},
        {"not reached while the line is up, then back",
         {Start(0), Up(0), net(0, kInternetReached), net(100, kInternetNotReached),
          net(160, kInternetReached), Stop(300)},
         {300, false},
         {{100, 160, kPast, 1, false, "不通"}},
         240,
         300,
         300},
        {"a line outage ends it and takes over; not reached after the line is back begins anew",
         {Start(0), Up(0), net(0, kInternetReached), net(100, kInternetNotReached), Down(150), Up(200),
          net(260, kInternetReached), Stop(300)},
         {300, false},
         {{100, 150, kPast, 1}, {150, 200, kDown, 1}, {200, 260, kPast, 1}},
         140,
         300,
         300},
        {"not reached while the router says nothing or the line is down begins nothing",
         {Start(0), Down(0), net(0, kInternetNotReached), Unreachable(100), Up(200),
          net(200, kInternetReached), Stop(300)},
         {300, false},
         {{0, 100, kDown, 1, false, "未通信", false}, {100, 200, kUnreachable, 1}},
         100,
         300,
         300},
        {"degraded, a login page, and merged within a minute",
         {Start(0), Up(0), net(0, kInternetDegraded), net(50, kInternetReached), net(80, kInternetDegraded),
          net(120, kInternetLoginPage), net(200, kInternetNotReached), net(230, kInternetReached), Stop(300)},
         {300, false},
         {{0, 120, kPoor, 2, false, "品質低下"}, {120, 230, kPast, 1, false, "ログインページ"}},
         190,
         300,
         300},
        {"probing stops telling or watching stops: cut off",
         {Start(0), Up(0), net(0, kInternetNotReached), net(100, kInternetUnknown),
          net(200, kInternetNotReached), Stop(300)},
         {300, false},
         {{0, 100, kPast, 1, false, {}, true}, {200, 300, kPast, 1, false, {}, true}},
         0,
         200,
         200},
        {"still going on",
         {Start(0), Up(0), net(10, kInternetDegraded)},
         {300, true},
         {{10, 300, kPoor, 1, true}},
         290,
         290,
         290},
        {"the user's own disconnect is no outage of the internet either",
         {Start(0), Up(0), net(0, kInternetReached), UserDisconnect(100), Down(101),
          net(101, kInternetNotReached), UserConnect(200), Up(201), net(201, kInternetReached), Stop(300)},
         {300, false},
         {{101, 201, kManual, 1}},
         200,
         300,
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRecordEnd end{c.End.At * 1000, c.End.Live};
        const auto spans = BuildSpans(c.Events, end.At);
        const auto internet = BuildInternetSpans(c.Events, end.At);
        const auto incidents = FindAllIncidents(spans, internet, 60'000, end);
        ASSERT_EQ(incidents.size(), c.Incidents.size());
        for (std::size_t i = 0; i < incidents.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(incidents[i].Start, c.Incidents[i].Start * 1000);
            EXPECT_EQ(incidents[i].End, c.Incidents[i].End * 1000);
            EXPECT_STREQ(IncidentKindName(incidents[i].Kind), IncidentKindName(c.Incidents[i].Kind));
            EXPECT_EQ(incidents[i].Drops, c.Incidents[i].Drops);
            EXPECT_EQ(incidents[i].Ongoing, c.Incidents[i].Ongoing);
            EXPECT_EQ(incidents[i].CutOff, c.Incidents[i].CutOff);
            if (!c.Incidents[i].State.empty()) {
                EXPECT_EQ(incidents[i].State, c.Incidents[i].State);
            }
        }
        const TAvailability figure = ComputeInternetAvailability(spans, internet, -1'000'000, 10'000'000);
        EXPECT_EQ(figure.UpMs, c.Reached * 1000);
        EXPECT_EQ(figure.WatchedMs, c.Watched * 1000);
        EXPECT_EQ(figure.CountedMs, c.Counted * 1000);
        // The line's figure is the line's alone, probed or not.
        std::vector<THistoryEvent> lineOnly;
        for (const auto& event : c.Events)
            if (event.Kind != THistoryKind::Internet)
                lineOnly.push_back(event);
        const TAvailability line = ComputeAvailability(spans, -1'000'000, 10'000'000);
        const TAvailability unprobed =
            ComputeAvailability(BuildSpans(lineOnly, end.At), -1'000'000, 10'000'000);
        EXPECT_EQ(line.UpMs, unprobed.UpMs);
        EXPECT_EQ(line.CountedMs, unprobed.CountedMs);
    }
}

TEST(HistoryComputeEnd, WhereTheRecordEnds) {
    const std::int64_t minute = 60'000;
    const THistoryEvent fromCommandLine = Mark(THistoryKind::Command, 250, kCommandByCommandLine);
    struct TEndCase {
        std::vector<THistoryEvent> Events;
        std::int64_t Heartbeat;
        bool Running; // the program that writes the record
        std::int64_t Now, At;
        bool Live;
    } cases[] = {
        {{Start(0), Up(0), Stop(600)}, 0, false, 900'000, 600'000, false},       // stopped in order
        {{Start(0), Up(0)}, 580'000, true, 600'000, 600'000, true},              // a recent heartbeat
        {{Start(0), Up(0)}, 120'000, true, 100 * minute, 120'000, false},        // hung long
        {{Start(0), Up(0)}, 120'000, false, 100 * minute, 120'000, false},       // killed long ago
        {{Start(0), Up(0)}, 120'000, false, 3 * minute, 120'000, false},         // killed a minute ago
        {{Start(0), Up(0)}, 0, true, 2 * minute, 2 * minute, true},              // just started
        {{Start(0), Up(0), Lost(300)}, 0, true, 400'000, 300'000, false},        // marked lost
        {{}, 0, false, 5 * minute, 5 * minute, false},                           // nothing yet
        {{Start(0), Up(0), Pause(100)}, 100'000, true, 200'000, 100'000, false}, // asleep
        // A command the command line wrote is no sign of the program's life.
        {{Start(0), Up(0), Stop(200), fromCommandLine}, 0, false, 260'000, 200'000, false},
        {{Start(0), Up(0), fromCommandLine}, 120'000, false, 260'000, 120'000, false},
    };
    for (const auto& c : cases) {
        const TRecordEnd end = FindRecordEnd(c.Events, c.Heartbeat, c.Running, c.Now);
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
    // The router not known and the user's own disconnect are neither up nor down.
    const auto unknown =
        BuildSpans({Start(0), Up(0), Unreachable(20), Up(40), Mark(THistoryKind::Command, 60), Down(60),
                    Mark(THistoryKind::Command, 80, kCommandConnect), Up(80)},
                   100'000);
    EXPECT_EQ(TimelineColumns(unknown, 0, 100'000, 5),
              (std::vector<K>{K::Up, K::Unknown, K::Up, K::Manual, K::Up}));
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
    const THistoryReport report =
        MakeHistoryReport(events, now - 10'000, true, now, now - 86'400'000, 60'000);
    // Up 840 s of the 900 s the line's state was known; the 100 s the router did not say count
    // as watched only.
    EXPECT_EQ(
        ReportJson(report),
        "{\"since\":\"2027-01-14T17:00:00+09:00\",\"until\":\"2027-01-15T17:00:00+09:00\","
        "\"availability\":{\"24h\":{\"up_seconds\":840,\"counted_seconds\":900,\"watched_seconds\":1000,"
        "\"ratio\":0.933333},"
        "\"7d\":{\"up_seconds\":840,\"counted_seconds\":900,\"watched_seconds\":1000,\"ratio\":0.933333},"
        "\"30d\":{\"up_seconds\":840,\"counted_seconds\":900,\"watched_seconds\":1000,\"ratio\":0.933333}},"
        "\"incidents\":[{\"start\":\"2027-01-15T16:51:40+09:00\",\"end\":\"2027-01-15T16:52:40+09:00\","
        "\"seconds\":60,\"kind\":\"line-down\",\"state\":\"未通信\",\"drops\":1,\"cut_off\":false},"
        "{\"start\":\"2027-01-15T16:58:20+09:00\",\"end\":\"2027-01-15T16:59:10+09:00\",\"seconds\":50,"
        "\"kind\":\"router-unreachable\",\"state\":null,\"message\":\"connection \\\"refused\\\"\","
        "\"drops\":1,\"cut_off\":false},"
        "{\"start\":\"2027-01-15T16:59:10+09:00\",\"end\":null,\"seconds\":50,\"kind\":\"router-refused\","
        "\"state\":null,\"status\":401,\"drops\":1,\"cut_off\":false}]}");
    EXPECT_EQ(ReportCsv(report),
              "start,end,seconds,kind,state,drops,status,message,cut_off\r\n"
              "2027-01-15T16:51:40+09:00,2027-01-15T16:52:40+09:00,60,line-down,未通信,1,,,0\r\n"
              "2027-01-15T16:58:20+09:00,2027-01-15T16:59:10+09:00,50,router-unreachable,,1,,\"connection "
              "\"\"refused\"\"\",0\r\n"
              "2027-01-15T16:59:10+09:00,,50,router-refused,,1,401,,0\r\n");
    // A program killed in the outage: the record ends at its last sign, cut off.
    const THistoryReport killed = MakeHistoryReport({Start(s - 1000), Up(s - 1000), Down(s - 500)},
                                                    now - 60'000, false, now, now - 86'400'000, 60'000);
    EXPECT_EQ(ReportCsv(killed),
              "start,end,seconds,kind,state,drops,status,message,cut_off\r\n"
              "2027-01-15T16:51:40+09:00,2027-01-15T16:59:00+09:00,440,line-down,未通信,1,,,1\r\n");
}

// Probed: the internet's figures beside the line's, its incidents with their kinds, and the
// minutes of quality the reader adds, oldest first.
TEST_F(HistoryReportText, JsonWithTheInternetAndItsQuality) {
    Zone("JST-9");
    const std::int64_t now = 1'800'000'000'000; // 2027-01-15T17:00:00+09:00
    const std::int64_t s = now / 1000;
    THistoryReport report = MakeHistoryReport(
        {Start(s - 1000), Up(s - 1000), Internet(s - 400, kInternetReached),
         Internet(s - 300, kInternetNotReached), Internet(s - 200, kInternetDegraded), Stop(s - 100)},
        now - 100'000, false, now, now - 86'400'000, 60'000);
    report.Quality = {{now - 180'000, 3, 3, 12'000, 13'000, 14'000, 14'000, 1'500}, {now - 120'000, 3, 0}};
    const std::string json = ReportJson(report);
    const std::string figures =
        "\"availability\":{\"24h\":{\"up_seconds\":900,\"counted_seconds\":900,\"watched_seconds\":900,"
        "\"ratio\":1},\"7d\":{\"up_seconds\":900,\"counted_seconds\":900,\"watched_seconds\":900,\"ratio\":1}"
        ","
        "\"30d\":{\"up_seconds\":900,\"counted_seconds\":900,\"watched_seconds\":900,\"ratio\":1}},"
        "\"internet_availability\":{\"24h\":{\"up_seconds\":200,\"counted_seconds\":300,\"watched_seconds\":"
        "300,"
        "\"ratio\":0.666667},\"7d\":{\"up_seconds\":200,\"counted_seconds\":300,\"watched_seconds\":300,"
        "\"ratio\":0.666667},\"30d\":{\"up_seconds\":200,\"counted_seconds\":300,\"watched_seconds\":300,"
        "\"ratio\":0.666667}},";
    EXPECT_NE(json.find(figures), std::string::npos) << json;
    const std::string tail =
        "\"incidents\":[{\"start\":\"2027-01-15T16:55:00+09:00\",\"end\":\"2027-01-15T16:56:40+09:00\","
        "\"seconds\":100,\"kind\":\"internet-down\",\"state\":\"不通\",\"drops\":1,\"cut_off\":false},"
        "{\"start\":\"2027-01-15T16:56:40+09:00\",\"end\":\"2027-01-15T16:58:20+09:00\",\"seconds\":100,"
        "\"kind\":\"internet-degraded\",\"state\":\"品質低下\",\"drops\":1,\"cut_off\":true}],"
        "\"quality\":[{\"minute\":\"2027-01-15T16:57:00+09:00\",\"sent\":3,\"received\":3,\"min_us\":12000,"
        "\"median_us\":13000,\"p95_us\":14000,\"max_us\":14000,\"jitter_us\":1500},"
        "{\"minute\":\"2027-01-15T16:58:00+09:00\",\"sent\":3,\"received\":0,\"min_us\":null,"
        "\"median_us\":null,\"p95_us\":null,\"max_us\":null,\"jitter_us\":null}]}";
    ASSERT_GE(json.size(), tail.size());
    EXPECT_EQ(json.substr(json.size() - tail.size()), tail);
    EXPECT_EQ(ReportCsv(report),
              "start,end,seconds,kind,state,drops,status,message,cut_off\r\n"
              "2027-01-15T16:55:00+09:00,2027-01-15T16:56:40+09:00,100,internet-down,不通,1,,,0\r\n"
              "2027-01-15T16:56:40+09:00,2027-01-15T16:58:20+09:00,100,internet-degraded,品質低下,1,,,1\r\n");
    // The minutes as CSV of their own: the JSON's fields, empty where the JSON says null.
    EXPECT_EQ(QualityCsv(report.Quality), "minute,sent,received,min_us,median_us,p95_us,max_us,jitter_us\r\n"
                                          "2027-01-15T16:57:00+09:00,3,3,12000,13000,14000,14000,1500\r\n"
                                          "2027-01-15T16:58:00+09:00,3,0,,,,,\r\n");
}

TEST_F(HistoryReportText, NothingWatchedGivesNullRatios) {
    Zone("UTC");
    const THistoryReport report = MakeHistoryReport({}, 0, false, 0, -3'600'000, 60'000);
    EXPECT_EQ(ReportJson(report),
              "{\"since\":\"1969-12-31T23:00:00+00:00\",\"until\":\"1970-01-01T00:00:00+00:00\","
              "\"availability\":{\"24h\":{\"up_seconds\":0,\"counted_seconds\":0,\"watched_seconds\":0,"
              "\"ratio\":null},"
              "\"7d\":{\"up_seconds\":0,\"counted_seconds\":0,\"watched_seconds\":0,\"ratio\":null},"
              "\"30d\":{\"up_seconds\":0,\"counted_seconds\":0,\"watched_seconds\":0,\"ratio\":null}},"
              "\"incidents\":[]}");
    Zone("<-0330>3:30");
    EXPECT_EQ(IsoLocal(0), "1969-12-31T20:30:00-03:30");
}

// Times far back print as ISO-8601 with four-digit years; a zone whose offset then was not whole
// minutes (local mean time) prints in UTC, since an offset cannot carry seconds.
TEST_F(HistoryReportText, EarlyYears) {
    constexpr std::int64_t kYearOne = -62'135'596'800'000; // 0001-01-01T00:00:00Z
    Zone("UTC");
    EXPECT_EQ(IsoLocal(kYearOne), "0001-01-01T00:00:00+00:00");
    EXPECT_EQ(IsoLocal(-30'610'224'001'000), "0999-12-31T23:59:59+00:00");
    Zone("JST-9");
    EXPECT_EQ(IsoLocal(kYearOne), "0001-01-01T09:00:00+09:00");
    Zone("Asia/Tokyo");
    EXPECT_EQ(IsoLocal(kYearOne), "0001-01-01T00:00:00+00:00");
    EXPECT_EQ(IsoLocal(1'800'000'000'000), "2027-01-15T17:00:00+09:00");
}

// The page, its reports and the command line show the same figures: rounded to hundredths, but
// never 100.00% with any downtime nor 0.00% with any up-time.
TEST(HistoryComputeAvailability, FiguresAsShown) {
    const struct {
        std::int64_t Up, Counted, Watched, Span;
        const char* Availability;
        const char* Watched_;
    } cases[] = {
        {0, 0, 0, 86'400'000, "—", "0%"},                                   // nothing watched is no figure
        {0, 0, 600'000, 86'400'000, "—", "<1%"},                            // watched, the state never known
        {0, 600'000, 600'000, 86'400'000, "0.00%", "<1%"},                  // known, never up
        {86'399'000, 86'400'000, 86'400'000, 86'400'000, "99.99%", "100%"}, // one second down
        {1'000, 3'000, 85'535'999, 86'400'000, "33.33%", "98%"},
        {5'000, 5'000, 86'399'999, 86'400'000, "100.00%", "99%"},
        {86'000, 86'400, 86'400, 86'400'000, "99.54%", "<1%"},        // rounded, not cut
        {999'999, 1'000'000, 1'000'000, 1'000'000, "99.99%", "100%"}, // never 100% with downtime
        {1, 1'000'000, 1'000'000, 1'000'000, "0.01%", "100%"},        // never 0% with up-time
        {0, 5, 5, 5, "0.00%", "100%"},
        {1, 1, 1, 1, "100.00%", "100%"},
    };
    for (const auto& c : cases) {
        TAvailability figure;
        figure.UpMs = c.Up;
        figure.CountedMs = c.Counted;
        figure.WatchedMs = c.Watched;
        figure.SpanMs = c.Span;
        EXPECT_EQ(AvailabilityText(figure), c.Availability);
        EXPECT_EQ(WatchedShareText(figure), c.Watched_);
    }
}

TEST(HistoryReport, IncidentsOutsideTheSpanAreLeftOut) {
    const std::int64_t now = 10'000'000;
    const std::vector<THistoryEvent> events = {Start(0),   Up(0),    Down(100), Up(200),
                                               Down(9000), Up(9100), Stop(9500)};
    const THistoryReport report = MakeHistoryReport(events, 0, false, now, 5'000'000, 60'000);
    ASSERT_EQ(report.Incidents.size(), 1u);
    EXPECT_EQ(report.Incidents[0].Start, 9'000'000);
    EXPECT_FALSE(report.Incidents[0].Ongoing);
}

} // namespace
