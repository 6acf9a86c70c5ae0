#include "probe/http_rule.h"
#include "probe/internet_judge.h"
#include "probe/probe_config.h"
#include "probe/probe_round.h"
#include "probe/probe_target.h"
#include "probe/quality.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

// A round's answers as letters: A answered, L login page, N no answer, X not probed.
TAnswerKind KindOf(char c) {
    switch (c) {
    case 'A':
        return TAnswerKind::Answered;
    case 'L':
        return TAnswerKind::LoginPage;
    case 'X':
        return TAnswerKind::NotProbed;
    default:
        return TAnswerKind::NoAnswer;
    }
}

TEST(RoundTally, TriesInTurnFromTheStartAndStopsOnceCertain) {
    struct TCase {
        int Targets, First, Needed;
        std::string Answers; // what each target would say, by index
        std::string Tried;   // the indexes tried, in order
        TRoundVerdict Verdict;
    };
    const TCase cases[] = {
        {4, 0, 2, "AAAA", "01", TRoundVerdict::Up},
        {4, 2, 2, "AAAA", "23", TRoundVerdict::Up},
        {4, 3, 2, "AAAA", "30", TRoundVerdict::Up},    // wraps round
        {4, 1, 2, "ANAA", "123", TRoundVerdict::Up},   // one failure costs one more try
        {4, 0, 2, "NNNA", "012", TRoundVerdict::Down}, // 2 cannot be reached any more
        {4, 0, 1, "NNNN", "0123", TRoundVerdict::Down},
        {3, 0, 3, "NAA", "0", TRoundVerdict::Down},         // needs all three: one miss decides
        {2, 0, 5, "AA", "01", TRoundVerdict::Up},           // more needed than there are: all
        {4, 0, 2, "XXXX", "012", TRoundVerdict::NotProbed}, // nothing could be sent
        {4, 0, 2, "XNXX", "012", TRoundVerdict::Down},      // something was sent and lost
        {4, 0, 2, "XAXA", "0123", TRoundVerdict::Up},
        {1, 0, 2, "L", "0", TRoundVerdict::LoginPage},
        {2, 0, 2, "LA", "01", TRoundVerdict::LoginPage},
        {4, 6, 2, "AAAA", "23", TRoundVerdict::Up}, // the start is taken modulo the count
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Answers + " from " + std::to_string(c.First) + " needing " + std::to_string(c.Needed));
        TRoundTally tally(c.Targets, c.First, c.Needed);
        std::string tried;
        while (const std::optional<int> next = tally.Next()) {
            tried += static_cast<char>('0' + *next);
            tally.Record(KindOf(c.Answers[static_cast<std::size_t>(*next)]));
        }
        EXPECT_EQ(tried, c.Tried);
        EXPECT_EQ(tally.Verdict(), c.Verdict);
    }
}

TEST(RoundTally, NoTargetsIsNothingProbed) {
    const TRoundTally tally(0, 0, 2);
    EXPECT_FALSE(tally.Next());
    EXPECT_EQ(tally.Verdict(), TRoundVerdict::NotProbed);
}

// Verdicts as letters: U up, D down, L login page, X nothing probed. States as letters:
// ? unknown, N normal, G degraded, D down, L login page.
char StateLetter(TInternetState state) {
    switch (state) {
    case TInternetState::Normal:
        return 'N';
    case TInternetState::Degraded:
        return 'G';
    case TInternetState::Down:
        return 'D';
    case TInternetState::LoginPage:
        return 'L';
    case TInternetState::Unknown:
        break;
    }
    return '?';
}

TRoundVerdict VerdictOf(char c) {
    switch (c) {
    case 'U':
        return TRoundVerdict::Up;
    case 'L':
        return TRoundVerdict::LoginPage;
    case 'X':
        return TRoundVerdict::NotProbed;
    default:
        return TRoundVerdict::Down;
    }
}

TEST(InternetJudge, StateFollowsOnlyVerdictsThatHold) {
    struct TCase {
        int Down, Up;
        std::string Verdicts;
        std::string States; // after each round
        std::string Delays; // the wait after each round, in seconds (interval 10 s; '+' is 10)
    };
    const TCase cases[] = {
        // The first round up is believed; a failure needs three in a row.
        {3, 3, "UUDDUDDDU", "NNNNNNNDD", "++12+124+"},
        {3, 3, "DDDUUUU", "??DDDNN", "124++++"},
        {3, 2, "DDDUDUU", "??DDDDN", "124+1++"}, // a failure breaks the streak up
        {1, 1, "UDUDU", "NDNDN", "+1+1+"},
        {3, 3, "DDDDDDD", "??DDDDD", "1248+++"}, // back to the interval once 8 s would pass 10
        {2, 3, "LLUUU", "?LLLN", "12+++"},
        {3, 3, "UUXUD", "NN?NN", "++++1"}, // nothing learnt: unknown, and the streak is gone
        {3, 3, "DDXDD", "?????", "12+12"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Verdicts);
        TJudgeRules rules;
        rules.DownRounds = c.Down;
        rules.UpRounds = c.Up;
        TInternetJudge judge(rules);
        std::string states;
        std::string delays;
        for (const char v : c.Verdicts) {
            states += StateLetter(judge.Add(VerdictOf(v), {}));
            const int delay = NextRoundDelayMs(10'000, judge.FailedInRow());
            delays += delay == 10'000 ? '+' : static_cast<char>('0' + delay / 1000);
        }
        EXPECT_EQ(states, c.States);
        EXPECT_EQ(delays, c.Delays);
    }
}

TQualityStats Window(int sent, int received, int medianMs) {
    TQualityStats stats;
    stats.Sent = sent;
    stats.Received = received;
    stats.MedianUs = medianMs * 1000LL;
    return stats;
}

TEST(InternetJudge, DegradedEntersAndLeavesAtDifferentThresholds) {
    struct TStep {
        TQualityStats Window;
        char State;
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
    };
    // Defaults: in at 5 % loss or a 250 ms median, out at 2 % and 150 ms; 10 probes at least.
    const TCase cases[] = {
        {"loss",
         {{Window(100, 96, 20), 'N'},
          {Window(100, 95, 20), 'G'},
          {Window(100, 97, 20), 'G'},
          {Window(100, 98, 20), 'N'}}},
        {"round trip",
         {{Window(100, 100, 249), 'N'},
          {Window(100, 100, 250), 'G'},
          {Window(100, 100, 151), 'G'},
          {Window(100, 100, 150), 'N'}}},
        {"too few to judge", {{Window(9, 5, 900), 'N'}, {Window(10, 5, 900), 'G'}, {Window(9, 9, 10), 'G'}}},
        {"both must recover",
         {{Window(100, 90, 300), 'G'}, {Window(100, 100, 200), 'G'}, {Window(100, 99, 100), 'N'}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TInternetJudge judge{TJudgeRules()};
        for (const TStep& step : c.Steps)
            EXPECT_EQ(StateLetter(judge.Add(TRoundVerdict::Up, step.Window)), step.State);
    }
}

// Rounds failing one after another are an outage on its way, not poor quality: the state stays
// until the outage holds; a round that succeeds again judges what the failed ones lost.
TEST(InternetJudge, FailingRoundsGoStraightToDown) {
    TInternetJudge judge{TJudgeRules()};
    EXPECT_EQ(judge.Add(TRoundVerdict::Up, Window(100, 100, 20)), TInternetState::Normal);
    EXPECT_EQ(judge.Add(TRoundVerdict::Down, Window(101, 100, 20)), TInternetState::Normal);
    EXPECT_EQ(judge.Add(TRoundVerdict::Down, Window(102, 90, 20)), TInternetState::Normal);
    EXPECT_EQ(judge.Add(TRoundVerdict::Down, Window(103, 90, 20)), TInternetState::Down);
    TInternetJudge blip{TJudgeRules()};
    blip.Add(TRoundVerdict::Up, Window(100, 100, 20));
    EXPECT_EQ(blip.Add(TRoundVerdict::Down, Window(102, 92, 20)), TInternetState::Normal);
    EXPECT_EQ(blip.Add(TRoundVerdict::Up, Window(104, 94, 20)), TInternetState::Degraded);
}

TEST(InternetJudge, AnOutageForgetsTheDegradedState) {
    TInternetJudge judge{TJudgeRules()};
    EXPECT_EQ(judge.Add(TRoundVerdict::Up, Window(100, 50, 20)), TInternetState::Degraded);
    for (int i = 0; i < 3; ++i)
        judge.Add(TRoundVerdict::Down, {});
    EXPECT_EQ(judge.State(), TInternetState::Down);
    for (int i = 0; i < 3; ++i)
        judge.Add(TRoundVerdict::Up, Window(2, 2, 20));
    EXPECT_EQ(judge.State(), TInternetState::Normal);
}

std::vector<TProbeSample> Samples(const std::vector<std::pair<int, int>>& targetAndRttMs) {
    // rtt -1: lost. One sample a second.
    std::vector<TProbeSample> out;
    std::int64_t time = 0;
    for (const auto& [target, rtt] : targetAndRttMs)
        out.push_back({time += 1000, target, rtt >= 0, rtt >= 0 ? rtt * 1000LL : 0});
    return out;
}

TEST(Quality, FiguresOfASpan) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<int, int>> Samples;
        TQualityStats Expected; // in microseconds
    };
    const TCase cases[] = {
        {"nothing", {}, {}},
        {"all lost", {{0, -1}, {1, -1}}, {2, 0, 0, 0, 0, 0, 0}},
        {"odd count", {{0, 10}, {0, 30}, {0, 20}}, {3, 3, 10'000, 20'000, 30'000, 30'000, 15'000}},
        {"even count: mean of the middle two",
         {{0, 10}, {0, 20}, {0, 40}, {0, 80}},
         {4, 4, 10'000, 30'000, 80'000, 80'000, 23'333}},
        {"one answer", {{0, 12}}, {1, 1, 12'000, 12'000, 12'000, 12'000, 0}},
        // Jitter in the order measured, not sorted: |30-10|, |10-40|, |40-20| = 20, 30, 20.
        {"even count, out of order",
         {{0, 30}, {0, 10}, {0, 40}, {0, 20}},
         {4, 4, 10'000, 25'000, 40'000, 40'000, 23'333}},
        // A probe lost between answers leaves the answers' jitter as it is.
        {"odd count, a loss", {{0, 5}, {0, 7}, {0, -1}, {0, 6}}, {4, 3, 5'000, 6'000, 7'000, 7'000, 1'500}},
        // Jitter compares a target with itself only: two targets 10 and 50 ms apart, steady.
        {"two targets",
         {{0, 10}, {1, 50}, {0, 10}, {1, 50}, {0, 10}, {1, -1}},
         {6, 5, 10'000, 10'000, 50'000, 50'000, 0}},
        // A target that answered nothing while another did is left out: not path loss.
        {"a dead target",
         {{0, 10}, {1, -1}, {0, 12}, {1, -1}, {0, -1}},
         {3, 2, 10'000, 11'000, 12'000, 12'000, 2'000}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ComputeQuality(Samples(c.Samples)), c.Expected);
    }
}

TEST(Quality, NinetyFifthPercentileIsTheNearestRank) {
    struct TCase {
        int Count;
        int Expected; // the rank, 1-based, of 1..Count ms
    };
    for (const TCase c :
         {TCase{1, 1}, TCase{19, 19}, TCase{20, 19}, TCase{21, 20}, TCase{100, 95}, TCase{101, 96}}) {
        std::vector<std::pair<int, int>> samples;
        for (int i = c.Count; i >= 1; --i)
            samples.push_back({0, i});
        EXPECT_EQ(ComputeQuality(Samples(samples)).P95Us, c.Expected * 1000LL) << c.Count;
    }
}

TEST(Quality, WindowKeepsTheLastSpanOnly) {
    TQualityWindow window(60'000);
    for (std::int64_t t = 0; t <= 120'000; t += 10'000)
        window.Add({t, 0, t >= 70'000, 5000});
    window.Prune(120'000);
    // 70 s .. 120 s: six samples, all answered; 60 s is exactly one span old and gone.
    EXPECT_EQ(window.Stats().Sent, 6);
    EXPECT_EQ(window.Stats().Received, 6);
    window.Prune(50'000); // the clock set back: nothing from the future is kept
    EXPECT_EQ(window.Size(), 0u);
}

TEST(Quality, MinuteRowsCloseWhenTheMinuteIsOver) {
    TMinuteRows minutes;
    const std::int64_t minute = 29'000'000 * 60'000LL;
    EXPECT_TRUE(minutes.Add({minute + 1'000, 0, true, 4000}).empty());
    EXPECT_TRUE(minutes.Add({minute + 59'999, 1, false, 0}).empty());
    const std::vector<TQualityRow> closed = minutes.Add({minute + 60'000, 0, true, 6000});
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].MinuteMs, minute);
    EXPECT_EQ(closed[0].Stats.Sent, 1); // target 1 answered nothing in that minute
    EXPECT_EQ(closed[0].Stats.MedianUs, 4000);
    const std::vector<TQualityRow> flushed = minutes.Flush();
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0].MinuteMs, minute + 60'000);
    EXPECT_TRUE(minutes.Flush().empty());
}

TEST(HttpRule, NetworkManagersRule) {
    struct TCase {
        int Status;
        std::string Body;
        std::string Expected;
        THttpVerdict Verdict;
    };
    const std::string online = "NetworkManager is online";
    const TCase cases[] = {
        {200, "NetworkManager is online\n", online, THttpVerdict::Online},
        {200, "NetworkManager is online", online, THttpVerdict::Online},
        {200, "NetworkManager is", online, THttpVerdict::LoginPage},
        {200, "<html>Please log in</html>", online, THttpVerdict::LoginPage},
        {200, " NetworkManager is online", online, THttpVerdict::LoginPage},
        {204, "", online, THttpVerdict::LoginPage},
        {302, "", online, THttpVerdict::LoginPage},
        {204, "", "", THttpVerdict::Online},
        {200, "", "", THttpVerdict::Online},
        {200, "x", "", THttpVerdict::LoginPage},
        {302, "", "", THttpVerdict::LoginPage},
        {404, "", "", THttpVerdict::LoginPage},
        {206, "", "", THttpVerdict::LoginPage},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(JudgeHttpReply(c.Status, c.Body, c.Expected), c.Verdict)
            << c.Status << " '" << c.Body << "' expecting '" << c.Expected << "'";
}

TEST(ProbeTargets, ListItems) {
    struct TCase {
        std::string Text;
        std::vector<std::string> Shown; // host:port of each target kept (port 0: none given)
        std::size_t Problems;
    };
    const TCase cases[] = {
        {"1.1.1.1, 8.8.8.8  9.9.9.9,,", {"1.1.1.1", "8.8.8.8", "9.9.9.9"}, 0},
        {"127.0.0.1:8443,[::1]:53,[::1]", {"127.0.0.1:8443", "[::1]:53", "[::1]"}, 0},
        {"localhost:80 example.net", {"localhost:80", "example.net"}, 0},
        {"::1", {}, 1}, // a bare IPv6 address: brackets, please
        {"[::1", {}, 1},
        {"[1.2.3.4]:80", {}, 1},
        {"[::1]x", {}, 1},
        {"host:0 host:65536 host:http host:", {}, 4},
        {"1.1.1.1/dns", {}, 1},
        {"1.1.1.1 1.1.1.1 1.1.1.1:443", {"1.1.1.1", "1.1.1.1:443"}, 1},
        {"", {}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TTargetList list = ParseProbeTargets(c.Text);
        std::vector<std::string> shown;
        for (const TProbeTarget& t : list.Targets)
            shown.push_back(ShownTarget(t, t.Port));
        EXPECT_EQ(shown, c.Shown);
        EXPECT_EQ(list.Problems.size(), c.Problems);
    }
    std::string many;
    for (int i = 1; i <= 20; ++i)
        many += "127.0.0." + std::to_string(i) + " ";
    const TTargetList list = ParseProbeTargets(many);
    EXPECT_EQ(list.Targets.size(), kMaxProbeTargets);
    EXPECT_EQ(list.Problems.size(), 1u);
}

TEST(ProbeTargets, HttpUrls) {
    struct TCase {
        std::string Url;
        bool Usable;
        std::string Host;
        int Port;
        std::string Path;
    };
    const TCase cases[] = {
        {"http://network-test.debian.org/nm", true, "network-test.debian.org", 80, "/nm"},
        {"HTTP://127.0.0.1:8080", true, "127.0.0.1", 8080, "/"},
        {"http://[::1]:81/generate_204?x=1#top", true, "::1", 81, "/generate_204?x=1"},
        {"http://host?q", true, "host", 80, "/?q"},
        {"https://example.net/", false, "", 0, ""},
        {"http://user:pw@example.net/", false, "", 0, ""},
        {"http://exa mple.net/", false, "", 0, ""},
        {"http:///path", false, "", 0, ""},
        {"ftp://example.net/", false, "", 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        std::string problem;
        const std::optional<TProbeTarget> target = ParseHttpUrl(c.Url, problem);
        ASSERT_EQ(target.has_value(), c.Usable) << problem;
        EXPECT_EQ(problem.empty(), c.Usable);
        if (!target)
            continue;
        EXPECT_EQ(target->Host, c.Host);
        EXPECT_EQ(target->Port, c.Port);
        EXPECT_EQ(target->Path, c.Path);
    }
}

TEST(ProbeConfig, SettingsBecomeTheProbesConfiguration) {
    const TProbeConfig defaults = ProbeConfigFrom(TReachabilitySettings());
    EXPECT_FALSE(defaults.Enabled);
    EXPECT_EQ(defaults.Method, TProbeMethod::Auto);
    EXPECT_EQ(defaults.Targets.size(), 4u);
    ASSERT_TRUE(defaults.HttpTarget);
    EXPECT_EQ(defaults.HttpTarget->Host, "network-test.debian.org");
    EXPECT_TRUE(defaults.Problems.empty());
    EXPECT_EQ(defaults.IntervalMs, 10'000);
    EXPECT_EQ(defaults.QualityWindowMs, 300'000);

    TReachabilitySettings odd;
    odd.Method = QStringLiteral(" TCP ");
    odd.Targets = QStringLiteral("127.0.0.1, ::1");
    odd.RecoveredLossPercent = 9;
    odd.RecoveredRttMs = 100;
    const TProbeConfig config = ProbeConfigFrom(odd);
    EXPECT_EQ(config.Method, TProbeMethod::Tcp);
    EXPECT_EQ(config.Targets.size(), 1u);
    EXPECT_EQ(config.RecoveredLossPercent, 5); // held at the entering threshold
    EXPECT_EQ(config.RecoveredRttMs, 100);
    EXPECT_EQ(config.Problems.size(), 2u);

    odd.Method = QStringLiteral("ping");
    EXPECT_EQ(ProbeConfigFrom(odd).Method, TProbeMethod::Auto);

    // Ports: tcp fills in 443, icmp leaves them, http has the URL's.
    EXPECT_EQ(RoundTargets(defaults, TProbeMethod::Tcp).front().Port, kDefaultTcpPort);
    EXPECT_EQ(RoundTargets(defaults, TProbeMethod::Icmp).front().Port, 0);
    ASSERT_EQ(RoundTargets(defaults, TProbeMethod::Http).size(), 1u);
    EXPECT_EQ(RoundTargets(defaults, TProbeMethod::Http).front().Port, 80);
    EXPECT_EQ(ResolveMethod(TProbeMethod::Auto, true), TProbeMethod::Icmp);
    EXPECT_EQ(ResolveMethod(TProbeMethod::Auto, false), TProbeMethod::Tcp);
    EXPECT_EQ(ResolveMethod(TProbeMethod::Http, true), TProbeMethod::Http);
}

} // namespace
} // namespace tolvane
