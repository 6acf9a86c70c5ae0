#include "watch/calm_alerts.h"
#include "watch/status_json.h"

#include "app/tolvanectl/ctl_output.h"
#include "core/cp932.h"
#include "core/line_state.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tolvane {
namespace {

// One check written as a word: U up, D down, C changing, R refused (401), X no reply; an up
// check may carry its address after '@'. Checks are ten seconds apart.
TCheckOutcome Check(const std::string& word, std::int64_t timeMs) {
    TCheckOutcome c;
    c.TimeMs = timeMs;
    const char kind = word[0];
    if (kind == 'R') {
        c.Kind = TOutcomeKind::Failure;
        c.StatusCode = 401;
        return c;
    }
    if (kind == 'X') {
        c.Kind = TOutcomeKind::Error;
        c.Message = "refused";
        return c;
    }
    c.Kind = TOutcomeKind::Success;
    c.StatusCode = 200;
    c.StateIndex = kind == 'U' ? 4 : kind == 'C' ? 2 : 6;
    c.Category = StateCategory(c.StateIndex);
    c.StateName = kind == 'U' ? "通信中" : kind == 'C' ? "ダイヤル中" : "未通信";
    if (const auto at = word.find('@'); at != std::string::npos)
        c.Address = word.substr(at + 1);
    return c;
}

// What the rule announces over a sequence: "event" per announcement, the down time of a
// line back up after "+", a changed address after "=".
std::string Announcements(const std::string& sequence, int afterChecks, bool addressChange = false) {
    TCalmAlerts alerts;
    alerts.Configure({afterChecks, addressChange});
    std::istringstream words(sequence);
    std::string word, out;
    std::int64_t t = 1'000'000;
    while (words >> word) {
        for (const TAnnouncement& a : alerts.Observe(Check(word, t))) {
            out += out.empty() ? "" : " ";
            out += EventName(a.Event);
            if (a.DownSeconds >= 0)
                out += "+" + std::to_string(a.DownSeconds);
            if (a.Event == TLineEvent::AddressChanged || !a.OldAddress.empty())
                out += "=" + a.Address;
        }
        t += 10'000;
    }
    return out;
}

TEST(CalmAlerts, AnnouncesChangesThatHeld) {
    struct TCase {
        const char* Sequence;
        int AfterChecks;
        const char* Expected;
    } cases[] = {
        {"U U U", 2, ""},                           // the first steady state is no change
        {"U U D U U", 2, ""},                       // one failed-looking check after a sleep: no outage
        {"U U D D D", 2, "line-down"},              // announced once, when it has held
        {"U U D D U U", 2, "line-down line-up+20"}, // down from the first down check to the first up check
        {"U U D C C U U", 2,
         "changing line-up+30"}, // dialling held two checks; the outage counts from the drop
        {"U U D C U U", 2, ""},  // down and dialling each too short: nothing to announce
        {"U U D D U D D U U", 2, "line-down line-up+50"}, // a short return inside an outage does not end it
        {"D D U U", 2, "line-up+20"}, // down at start: the outage is counted from when it was seen
        {"U U X X X U U", 2, "router-unreachable line-up"}, // no reply says nothing of the line: no duration
        {"U U R R U U", 2, "router-refused line-up"},
        {"U U D U", 1, "line-down line-up+10"}, // one check is enough when asked so
        {"U U U D D D", 3, "line-down"},
        {"U D D", 3, ""}, // never steady: nothing yet
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Announcements(c.Sequence, c.AfterChecks), c.Expected)
            << c.Sequence << " / " << c.AfterChecks;
}

TEST(CalmAlerts, AddressChanges) {
    struct TCase {
        const char* Sequence;
        bool AddressChange;
        const char* Expected;
    } cases[] = {
        {"U@1.1.1.1 U@1.1.1.1 U@2.2.2.2 U@2.2.2.2", true, "address-changed=2.2.2.2"},
        {"U@1.1.1.1 U@1.1.1.1 U@2.2.2.2 U@2.2.2.2", false, ""},
        {"U@1.1.1.1 U@1.1.1.1 U@2.2.2.2 U@1.1.1.1", true, ""}, // a change that did not hold
        // Back up with a new address: one announcement tells both.
        {"U@1.1.1.1 U@1.1.1.1 D D U@2.2.2.2 U@2.2.2.2", true, "line-down line-up+20=2.2.2.2"},
        {"U@1.1.1.1 U@1.1.1.1 D D U@1.1.1.1 U@1.1.1.1", true, "line-down line-up+20"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Announcements(c.Sequence, 2, c.AddressChange), c.Expected) << c.Sequence;
}

TEST(CalmAlerts, AnnouncementCarriesStatesAndText) {
    TCalmAlerts alerts;
    alerts.Configure({2, true});
    std::int64_t t = 0;
    std::vector<TAnnouncement> all;
    for (const char* word : {"U@1.1.1.1", "U@1.1.1.1", "D", "D", "U@2.2.2.2", "U@2.2.2.2"}) {
        for (TAnnouncement& a : alerts.Observe(Check(word, t)))
            all.push_back(std::move(a));
        t += 377'000;
    }
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].State, "未通信");
    EXPECT_EQ(all[0].PreviousState, "通信中");
    EXPECT_EQ(all[0].Category, TLineCategory::Down);
    EXPECT_EQ(AnnouncementText(all[0], true), "回線が切断されました：未通信");
    EXPECT_EQ(all[1].PreviousState, "未通信");
    EXPECT_EQ(all[1].DownSeconds, 754);
    EXPECT_EQ(AnnouncementText(all[1], true),
              "回線が接続されました：通信中（切断時間 12分34秒）　IPアドレス 2.2.2.2");
    EXPECT_EQ(AnnouncementText(all[1], false), "回線が接続されました：通信中（切断時間 12分34秒）");

    TAnnouncement refused;
    refused.Event = TLineEvent::RouterRefused;
    refused.Check = Check("R", 0);
    EXPECT_EQ(AnnouncementText(refused, false),
              "ルーターが要求を拒否しました（HTTP 401）。ユーザーIDとパスワードを確かめてください。");
}

// The internet's state after each round, as a letter: N normal, G degraded, D not reached,
// L a login page, ? probing paused. Rounds are ten seconds apart.
std::string InternetAnnouncements(const std::string& rounds, int afterChecks) {
    TCalmAlerts alerts;
    alerts.Configure({afterChecks, false});
    const TCheckOutcome line = Check("U", 0);
    std::string out;
    std::int64_t t = 1'000'000;
    for (const char r : rounds) {
        const TInternetState state = r == 'N'   ? TInternetState::Normal
                                     : r == 'G' ? TInternetState::Degraded
                                     : r == 'D' ? TInternetState::Down
                                     : r == 'L' ? TInternetState::LoginPage
                                                : TInternetState::Unknown;
        for (const TAnnouncement& a : alerts.ObserveInternet(state, t, line)) {
            out += out.empty() ? "" : " ";
            out += EventName(a.Event);
            if (a.DownSeconds >= 0)
                out += "+" + std::to_string(a.DownSeconds);
        }
        t += 10'000;
    }
    return out;
}

TEST(CalmAlerts, InternetChangesByRounds) {
    struct TCase {
        const char* Rounds;
        int AfterChecks;
        const char* Expected;
    } cases[] = {
        {"NNN", 2, ""},                                    // the first steady state is no change
        {"DDD", 2, ""},                                    // nor when it is an outage
        {"NNDDD", 2, "internet-down"},                     // once, when it held
        {"NNDDNN", 2, "internet-down internet-up+20"},     // back: since the first round not reached
        {"NNDNN", 2, ""},                                  // one round is no change
        {"NNGGNN", 2, "internet-degraded internet-up+20"}, // poor, then good again
        {"NNGGDDNN", 2, "internet-degraded internet-down internet-up+40"}, // one trouble going on
        {"NNLLNN", 2, "internet-down internet-up+20"},   // a login page: the internet not reached
        {"NNDD?DNN", 2, "internet-down internet-up+40"}, // a pause breaks the count, not the trouble
        {"NN??DD??DD", 2, "internet-down"},              // pauses are no rounds: told once
        {"NND", 1, "internet-down"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(InternetAnnouncements(c.Rounds, c.AfterChecks), c.Expected) << c.Rounds;
}

TEST(CalmAlerts, InternetAnnouncementCarriesTheLineAndText) {
    TCalmAlerts alerts;
    alerts.Configure({1, false});
    TCheckOutcome line = Check("U@192.0.2.1", 0);
    alerts.ObserveInternet(TInternetState::Normal, 0, line);
    const std::vector<TAnnouncement> down = alerts.ObserveInternet(TInternetState::Down, 10'000, line);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].Internet, TInternetState::Down);
    EXPECT_EQ(down[0].State, "通信中");
    EXPECT_EQ(down[0].Category, TLineCategory::Up);
    EXPECT_EQ(down[0].Address, "192.0.2.1");
    EXPECT_EQ(down[0].PreviousState, "internet-up");
    EXPECT_EQ(AnnouncementText(down[0], true), "回線はつながっていますが、インターネットに届きません。");
    const std::vector<TAnnouncement> back = alerts.ObserveInternet(TInternetState::Normal, 135'000, line);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(AnnouncementText(back[0], false),
              "インターネットに再び届くようになりました（届かなかった時間 2分5秒）");
    const std::vector<TAnnouncement> poor = alerts.ObserveInternet(TInternetState::Degraded, 200'000, line);
    ASSERT_EQ(poor.size(), 1u);
    EXPECT_EQ(AnnouncementText(poor[0], false), "インターネットにつながっていますが、品質が落ちています。");
    const std::vector<TAnnouncement> good = alerts.ObserveInternet(TInternetState::Normal, 260'000, line);
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(AnnouncementText(good[0], false), "インターネットの品質が戻りました（落ちていた時間 1分）");
}

// The object on a hook's input is the one the command line prints for the same outcome.
TEST(StatusJson, MatchesTheCommandLine) {
    const std::pair<const char*, int> pages[] = {
        {"<td>回線状態</td><td>通信中</td><td>割当IPアドレス</td>", 4},
        {"<td>回線状態</td><td>通信中</td><td>割当IPアドレス</td><td>203.0.113.7</td>", 4},
        {"<td>回線状態</td><td>未通信</td><td>割当IPアドレス</td>", 6},
        {"<html>nothing known</html>", -1}};
    TLineStateTable table;
    FillStateNames(table);
    for (const auto& [utf8, index] : pages) {
        const std::string page = Utf8ToCp932(utf8);
        TCheckOutcome check;
        check.Kind = TOutcomeKind::Success;
        check.StateIndex = ReadStatePage(table, page);
        ASSERT_EQ(check.StateIndex, index) << utf8;
        check.Category = StateCategory(index);
        check.StateName = index < 0 ? "不明" : Cp932ToUtf8(table[static_cast<std::size_t>(index)]);
        check.Address = ExtractWanAddress(page);
        ctl::TCtlOutcome ctl{ctl::TCtlOutcome::TKind::Success, page, {}};
        EXPECT_EQ(StatusJson(check) + '\n', ctl::FormatOutcome(ctl::TCtlCommand::Status, ctl, true).Out)
            << utf8;
    }
    TCheckOutcome failure;
    failure.Kind = TOutcomeKind::Failure;
    failure.StatusCode = 401;
    EXPECT_EQ(
        StatusJson(failure) + '\n',
        ctl::FormatOutcome(ctl::TCtlCommand::Status, {ctl::TCtlOutcome::TKind::Failure, {}, {}}, true).Out);
    TCheckOutcome error;
    error.Kind = TOutcomeKind::Error;
    error.Message = "connection refused";
    EXPECT_EQ(StatusJson(error) + '\n',
              ctl::FormatOutcome(ctl::TCtlCommand::Status,
                                 {ctl::TCtlOutcome::TKind::Error, {}, "connection refused"}, true)
                  .Out);
}

} // namespace
} // namespace tolvane
