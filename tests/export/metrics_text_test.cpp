#include "export/metrics_text.h"
#include "support/test_support.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvane {
namespace {

const TBuildInfo kBuild{"meskudo", "0.0.2"};

TExportSnapshot Checked(TOutcomeKind kind, int index, int category, std::string name,
                        std::string address = {}) {
    TExportSnapshot s;
    s.Checked = true;
    s.LastCheck.Kind = kind;
    s.LastCheck.StateIndex = index;
    s.LastCheck.Category = CategoryFromNumber(category);
    s.LastCheck.StateName = std::move(name);
    s.LastCheck.Address = std::move(address);
    s.LastCheck.TimeMs = 1'700'000'100'000;
    s.RequestSeconds = 0.042;
    return s;
}

struct TCase {
    const char* Name;
    std::function<TExportSnapshot()> Make;
    std::vector<std::string> Present; // whole lines
    std::vector<std::string> Absent;  // prefixes no line may begin with
};

const std::vector<TCase> kCases = {
    {"before the first check",
     [] { return TExportSnapshot{}; },
     {"tolvane_build_info{program=\"meskudo\",version=\"0.0.2\"} 1", "tolvane_router_up 0",
      "tolvane_line_up 0", "tolvane_line_state{state=\"unknown\"} 1",
      "tolvane_line_state{state=\"connected\"} 0", "tolvane_outages_total{kind=\"line-down\"} 0",
      "tolvane_reconnects_total{origin=\"user\"} 0"},
     {"tolvane_check_duration_seconds", "tolvane_last_check_timestamp_seconds", "tolvane_availability_ratio",
      "tolvane_wan_address_info", "tolvane_line_last_change", "tolvane_internet"}},
    {"line up, with the history's figures",
     [] {
         TExportSnapshot s = Checked(TOutcomeKind::Success, 4, 2, "通信中", "203.0.113.7");
         s.LastChangeMs = 1'700'000'000'123;
         s.Outages[0] = {3, 754.5};
         s.Outages[2] = {1, 12.5};
         s.Availability = {0.999, 0.9875, 0.5};
         s.ReconnectsByUser = 4;
         s.ReconnectsByWatchdog = 2;
         return s;
     },
     {"tolvane_router_up 1", "tolvane_line_up 1", "tolvane_check_duration_seconds 0.042",
      "tolvane_last_check_timestamp_seconds 1700000100", "tolvane_line_state{state=\"connected\"} 1",
      "tolvane_line_state{state=\"unknown\"} 0", "tolvane_line_last_change_timestamp_seconds 1700000000.123",
      "tolvane_wan_address_info{address=\"203.0.113.7\"} 1", "tolvane_outages_total{kind=\"line-down\"} 3",
      "tolvane_outage_seconds_total{kind=\"line-down\"} 754.5",
      "tolvane_outages_total{kind=\"router-refused\"} 0",
      "tolvane_outage_seconds_total{kind=\"router-unreachable\"} 12.5",
      "tolvane_availability_ratio{window=\"24h\"} 0.999", "tolvane_availability_ratio{window=\"30d\"} 0.5",
      "tolvane_reconnects_total{origin=\"user\"} 4", "tolvane_reconnects_total{origin=\"watchdog\"} 2"},
     {"tolvane_internet"}},
    {"line down",
     [] { return Checked(TOutcomeKind::Success, 6, 0, "未通信"); },
     {"tolvane_router_up 1", "tolvane_line_up 0", "tolvane_line_state{state=\"disconnected\"} 1",
      "tolvane_line_state{state=\"connected\"} 0"},
     {"tolvane_wan_address_info"}},
    {"line changing",
     [] { return Checked(TOutcomeKind::Success, 2, 1, "ダイヤル中"); },
     {"tolvane_line_up 0", "tolvane_line_state{state=\"dialing\"} 1"},
     {}},
    {"a page that names no state",
     [] { return Checked(TOutcomeKind::Success, -1, 0, "不明"); },
     {"tolvane_router_up 1", "tolvane_line_up 0", "tolvane_line_state{state=\"unknown\"} 1"},
     {}},
    {"router refused",
     [] {
         TExportSnapshot s = Checked(TOutcomeKind::Failure, -1, 0, "");
         s.LastCheck.StatusCode = 401;
         return s;
     },
     {"tolvane_router_up 0", "tolvane_line_up 0", "tolvane_line_state{state=\"unknown\"} 1"},
     {}},
    {"router not reached, only a day watched",
     [] {
         TExportSnapshot s = Checked(TOutcomeKind::Error, -1, 0, "");
         s.Availability = {0.25, std::nullopt, std::nullopt};
         return s;
     },
     {"tolvane_router_up 0", "tolvane_availability_ratio{window=\"24h\"} 0.25"},
     {"tolvane_availability_ratio{window=\"7d\"}", "tolvane_availability_ratio{window=\"30d\"}"}},
    {"internet probed",
     [] {
         TExportSnapshot s = Checked(TOutcomeKind::Success, 4, 2, "通信中");
         s.Internet = TInternetFigures{TInternetState::Normal, 0.0123, 0.05};
         return s;
     },
     {"tolvane_internet_up 1", "tolvane_internet_state{state=\"up\"} 1",
      "tolvane_internet_state{state=\"down\"} 0", "tolvane_internet_round_trip_seconds 0.0123",
      "tolvane_internet_loss_ratio 0.05"},
     {}},
    {"internet reached poorly",
     [] {
         TExportSnapshot s = Checked(TOutcomeKind::Success, 4, 2, "通信中");
         s.Internet = TInternetFigures{TInternetState::Degraded, 0.4, 0.2};
         return s;
     },
     {"tolvane_internet_up 1", "tolvane_internet_state{state=\"degraded\"} 1",
      "tolvane_internet_state{state=\"up\"} 0"},
     {}},
    {"internet behind a login page",
     [] {
         TExportSnapshot s = Checked(TOutcomeKind::Success, 4, 2, "通信中");
         s.Internet = TInternetFigures{TInternetState::LoginPage, 0.01, 0.0};
         return s;
     },
     {"tolvane_internet_up 0", "tolvane_internet_state{state=\"login-page\"} 1"},
     {}},
    {"probing on, line down: nothing decided",
     [] {
         TExportSnapshot s = Checked(TOutcomeKind::Success, 6, 0, "未通信");
         s.Internet = TInternetFigures{};
         return s;
     },
     {"tolvane_internet_up 0", "tolvane_internet_state{state=\"unknown\"} 1",
      "tolvane_internet_state{state=\"up\"} 0", "tolvane_internet_state{state=\"degraded\"} 0",
      "tolvane_internet_state{state=\"down\"} 0", "tolvane_internet_state{state=\"login-page\"} 0"},
     {"tolvane_internet_round_trip_seconds", "tolvane_internet_loss_ratio"}},
    {"internet probed, nothing answered",
     [] {
         TExportSnapshot s = Checked(TOutcomeKind::Success, 4, 2, "通信中");
         s.Internet = TInternetFigures{TInternetState::Down, std::nullopt, 1.0};
         return s;
     },
     {"tolvane_internet_up 0", "tolvane_internet_state{state=\"down\"} 1", "tolvane_internet_loss_ratio 1"},
     {"tolvane_internet_round_trip_seconds"}},
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// promtool's verdict: its exit code and what it said (problems and lint findings).
std::pair<int, QByteArray> PromtoolCheck(const std::string& text) {
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        return {-1, "promtool is not installed (Debian package prometheus)"};
    const test::TRunResult run = test::RunProgram(
        promtool, {QStringLiteral("check"), QStringLiteral("metrics")}, QByteArray::fromStdString(text));
    return {run.ExitCode, run.Out + run.Err};
}

TEST(MetricsText, FiguresOfEachSituation) {
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        const std::string text = MetricsText(c.Make(), kBuild);
        const std::vector<std::string> lines = Lines(text);
        for (const std::string& wanted : c.Present)
            EXPECT_NE(std::find(lines.begin(), lines.end(), wanted), lines.end()) << wanted << "\n" << text;
        for (const std::string& unwanted : c.Absent) {
            for (const std::string& line : lines)
                EXPECT_FALSE(line.starts_with(unwanted)) << line;
        }
        // Exactly one state of the set is the current one.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l.starts_with("tolvane_line_state{") && l.ends_with("} 1");
                                }),
                  1);
    }
}

TEST(MetricsText, PromtoolFindsNoProblem) {
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        const auto [exitCode, said] = PromtoolCheck(MetricsText(c.Make(), kBuild));
        EXPECT_EQ(exitCode, 0) << said.constData();
        EXPECT_TRUE(said.trimmed().isEmpty()) << said.constData();
    }
}

TEST(MetricsText, LabelValuesAreEscaped) {
    const std::string text = MetricsText({}, {"meskudo", "1.0 \"beta\"\\x\nnext"});
    EXPECT_NE(text.find("version=\"1.0 \\\"beta\\\"\\\\x\\nnext\""), std::string::npos) << text;
    EXPECT_EQ(PromtoolCheck(text).first, 0);
}

} // namespace
} // namespace tolvane
