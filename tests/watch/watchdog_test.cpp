#include "watch/watchdog.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <algorithm>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using TCommand = TWatchdog::TCommand;
using TKind = TWatchdogNote::TKind;

// 2026-12-16 00:00:00 UTC; the local time of the tests is UTC.
constexpr std::int64_t kDayStartMs = 1797379200000;

// A router and a window around the watchdog, a second at a time: each second a check reads
// the line (unless the time is unwatched), then the watchdog is asked. A connect walks the
// line through two seconds of dialling, then up, or down again when the router never comes
// up; a disconnect through one second of changing to down.
class TWorld {
public:
    explicit TWorld(TWatchdogOptions options, std::int64_t startMs = kDayStartMs) : StartMs(startMs) {
        Dog.Configure(options);
    }

    char Line = 'D';             // U up, D down
    bool NeverUp = true;         // a connect ends down again
    bool Refusing = false;       // checks are answered 401
    bool Busy = false;           // a request of the window's is in flight
    char Net = 0;                // while the line is up, probing finds: R reached, D not, L a login page
    int NetBackAfter = -1;       // the internet is reached again once this many reconnects were sent
    int Unwatched[2] = {-1, -1}; // no checks in [from, to)
    std::vector<int> Connects, Disconnects, Checks;
    std::vector<std::pair<int, TKind>> Notes;
    TWatchdog Dog;

    void Run(int from, int to) {
        for (int t = from; t < to; ++t) {
            if (ChangingUntil == t)
                Line = Target;
            if (t < Unwatched[0] || t >= Unwatched[1])
                Take(t, Dog.CheckEnded(Check(t)));
            if (Net != 0)
                Dog.InternetChanged(Internet(), Ms(t));
            Ask(t);
        }
    }
    void Ask(int t) {
        const TWatchdog::TStep step = Dog.Tick(At(t), Busy);
        Take(t, step.Notes);
        switch (step.Command) {
        case TCommand::Connect:
            Connects.push_back(t);
            Walk(t, 2, NeverUp ? 'D' : 'U');
            Take(t, Dog.CommandSent(true, TCommandOrigin::Watchdog, Ms(t)));
            break;
        case TCommand::Disconnect:
            Disconnects.push_back(t);
            Walk(t, 1, 'D');
            Take(t, Dog.CommandSent(false, TCommandOrigin::Watchdog, Ms(t)));
            break;
        case TCommand::Check:
            Checks.push_back(t);
            break;
        case TCommand::None:
            break;
        }
    }
    void User(int t, bool connect) {
        if (connect)
            Walk(t, 2, NeverUp ? 'D' : 'U');
        else
            Walk(t, 1, 'D');
        Take(t, Dog.CommandSent(connect, TCommandOrigin::User, Ms(t)));
    }
    int Count(TKind kind) const {
        return static_cast<int>(
            std::count_if(Notes.begin(), Notes.end(), [kind](auto& n) { return n.second == kind; }));
    }
    std::int64_t Ms(int t) const { return StartMs + std::int64_t(t) * 1000; }
    QDateTime At(int t) const { return QDateTime::fromMSecsSinceEpoch(Ms(t), QTimeZone::utc()); }

private:
    TInternetState Internet() {
        if (NetBackAfter >= 0 && static_cast<int>(Disconnects.size()) >= NetBackAfter)
            Net = 'R';
        if (Line != 'U')
            return TInternetState::Unknown; // probing pauses while the line is not up
        return Net == 'R'   ? TInternetState::Normal
               : Net == 'L' ? TInternetState::LoginPage
                            : TInternetState::Down;
    }
    TCheckOutcome Check(int t) const {
        TCheckOutcome c;
        c.TimeMs = Ms(t);
        if (Refusing) {
            c.Kind = TOutcomeKind::Failure;
            c.StatusCode = 401;
            return c;
        }
        c.Kind = TOutcomeKind::Success;
        c.StatusCode = 200;
        c.StateIndex = Line == 'U' ? 4 : Line == 'C' ? 2 : 6;
        c.Category = CategoryFromNumber(Line == 'U' ? 2 : Line == 'C' ? 1 : 0);
        return c;
    }
    void Walk(int t, int seconds, char target) {
        Line = 'C';
        Target = target;
        ChangingUntil = t + seconds;
    }
    void Take(int t, const std::vector<TWatchdogNote>& notes) {
        for (const TWatchdogNote& n : notes)
            Notes.emplace_back(t, n.Kind);
    }

    std::int64_t StartMs;
    int ChangingUntil = -1;
    char Target = 'D';
};

TWatchdogOptions Enabled(int downSeconds, int maxPerHour) {
    TWatchdogOptions o;
    o.Enabled = true;
    o.DownSeconds = downSeconds;
    o.MaxPerHour = maxPerHour;
    o.MaxGapMs = 60000;
    return o;
}

// A line that goes down at 0 and never comes back, whatever is sent.
TEST(Watchdog, BackoffAndHourlyCap) {
    struct TCase {
        int DownSeconds, MaxPerHour, Seconds;
        std::vector<int> Expected;
    } cases[] = {
        {5, 10, 80, {5, 15, 35, 75}},              // the wait doubles after each try
        {60, 4, 4000, {60, 180, 420, 900, 3660}},  // the 5th is due at 1860 but 4 fell within its hour
        {600, 100, 6000, {600, 1800, 3600, 5400}}, // no more than 30 minutes between tries
        {1, 10, 30, {5, 15}},                      // DownSeconds below the minimum counts as 5
    };
    for (const TCase& c : cases) {
        TWorld world(Enabled(c.DownSeconds, c.MaxPerHour));
        world.Run(0, c.Seconds);
        EXPECT_EQ(world.Connects, c.Expected) << c.DownSeconds << "/" << c.MaxPerHour;
        EXPECT_EQ(world.Count(TKind::Connect), static_cast<int>(c.Expected.size()));
    }
}

TEST(Watchdog, HourlyCapIsSaidOnceAndAnyHourCounts) {
    TWorld world(Enabled(5, 2));
    world.Run(0, 4000);
    // 5 and 15, then held until 3605 (an hour after 5); the next wait ends at 3645, when 15
    // has left the hour; then held again.
    EXPECT_EQ(world.Connects, (std::vector<int>{5, 15, 3605, 3645}));
    EXPECT_EQ(world.Count(TKind::HourlyCap), 2); // once per hold
}

TEST(Watchdog, ALineThatComesUpEndsTheOutage) {
    TWorld world(Enabled(10, 4));
    world.NeverUp = false;
    world.Run(0, 100);
    EXPECT_EQ(world.Connects, std::vector<int>{10});
    EXPECT_EQ(world.Line, 'U');
    // Down again later: a new outage starts with the first wait.
    world.Line = 'D';
    world.NeverUp = true;
    world.Run(100, 125);
    EXPECT_EQ(world.Connects, (std::vector<int>{10, 110}));
}

TEST(Watchdog, NothingWhenOff) {
    TWatchdogOptions off = Enabled(5, 10);
    off.Enabled = false;
    TWorld world(off);
    world.Run(0, 1000);
    world.User(500, false);
    EXPECT_TRUE(world.Connects.empty());
    EXPECT_TRUE(world.Notes.empty());
}

TEST(Watchdog, RestsAfterTheUsersDisconnectUntilAConnect) {
    TWorld world(Enabled(5, 10));
    world.Line = 'U';
    world.Run(0, 10);
    world.User(10, false);
    world.Run(10, 1000);
    EXPECT_TRUE(world.Connects.empty());
    EXPECT_EQ(world.Count(TKind::Rest), 1);
    // The user's own connect ends the rest; it is given the wait before the watchdog tries.
    world.User(1000, true);
    world.Run(1000, 1010);
    EXPECT_EQ(world.Count(TKind::Resume), 1);
    EXPECT_EQ(world.Connects, std::vector<int>{1005});
    EXPECT_FALSE(world.Dog.Resting());
    // Its own disconnect (the daily reconnect's) does not put it to rest.
    EXPECT_TRUE(world.Dog.CommandSent(false, TCommandOrigin::Watchdog, world.Ms(1020)).empty());
    EXPECT_FALSE(world.Dog.Resting());
}

TEST(Watchdog, RefusalStopsItAndIsSaidOnce) {
    TWorld world(Enabled(5, 10));
    world.Run(0, 3);
    world.Refusing = true;
    world.Run(3, 100);
    EXPECT_TRUE(world.Connects.empty());
    EXPECT_EQ(world.Count(TKind::Refused), 1);
    EXPECT_TRUE(world.Dog.Refusing());
    // Right credentials again: the checks succeed and the reconnects go on.
    world.Refusing = false;
    world.Run(100, 102);
    EXPECT_EQ(world.Connects, std::vector<int>{100});
    // A connect refused is a refusal too.
    TCheckOutcome post;
    post.Kind = TOutcomeKind::Failure;
    post.StatusCode = 401;
    EXPECT_EQ(world.Dog.PostEnded(post).size(), 1u);
    EXPECT_TRUE(world.Dog.PostEnded(post).empty()); // said once
    world.Refusing = true;
    world.Run(102, 200);
    EXPECT_EQ(world.Connects, std::vector<int>{100});
}

TEST(Watchdog, NeverDuringARequestNorWhileChanging) {
    TWorld world(Enabled(5, 10));
    world.Busy = true;
    world.Run(0, 50);
    EXPECT_TRUE(world.Connects.empty());
    world.Busy = false;
    world.Ask(50);
    EXPECT_EQ(world.Connects, std::vector<int>{50});

    TWorld changing(Enabled(5, 10));
    changing.Line = 'C';
    changing.Run(0, 500); // dialling that never ends is left to the router
    EXPECT_TRUE(changing.Connects.empty());
}

TEST(Watchdog, UnwatchedTimeIsNoOutage) {
    TWorld world(Enabled(120, 10));
    world.Unwatched[0] = 10;
    world.Unwatched[1] = 1000; // asleep: no checks, only the timer's questions
    world.Run(0, 1100);
    // Seen down at 0-9, then not watched: the outage counts again from 1000.
    EXPECT_TRUE(world.Connects.empty());
    world.Run(1100, 1130);
    EXPECT_EQ(world.Connects, std::vector<int>{1120});
}

TEST(Watchdog, DailyReconnect) {
    TWatchdogOptions o;
    o.DailyMinute = ParseDailyMinute(QStringLiteral("04:30"));
    ASSERT_EQ(o.DailyMinute, 270);
    const int at = 270 * 60;
    // Started shortly before the hour, the line up.
    TWorld world(o, kDayStartMs + std::int64_t(at - 10) * 1000);
    world.NeverUp = false;
    world.Line = 'U';
    const TWatchdog::TStep first = world.Dog.Tick(world.At(0), false);
    EXPECT_EQ(first.WakeAtMs, kDayStartMs + std::int64_t(at) * 1000); // asks to be woken then
    world.Run(0, 30);
    EXPECT_EQ(world.Disconnects, std::vector<int>{10});
    // Down one second after the disconnect; connected at the next question.
    EXPECT_EQ(world.Connects, std::vector<int>{11});
    EXPECT_EQ(world.Count(TKind::DailyDisconnect), 1);
    EXPECT_EQ(world.Count(TKind::DailyConnect), 1);
    EXPECT_EQ(world.Line, 'U');
    world.Run(30, 700); // once a day
    EXPECT_EQ(world.Disconnects.size(), 1u);

    // A line that is down then is not touched.
    TWorld down(o, kDayStartMs + std::int64_t(at - 10) * 1000);
    down.Run(0, 100);
    EXPECT_TRUE(down.Disconnects.empty());
    EXPECT_TRUE(down.Connects.empty());

    // Not seen down within the bound: it connects anyway, having asked for checks meanwhile.
    TWorld stuck(o, kDayStartMs + std::int64_t(at) * 1000);
    stuck.Line = 'U';
    stuck.Run(0, 1);
    stuck.Unwatched[0] = 1;
    stuck.Unwatched[1] = 1000;
    stuck.Run(1, 200);
    EXPECT_EQ(stuck.Disconnects, std::vector<int>{0});
    EXPECT_EQ(stuck.Connects, std::vector<int>{120});
    EXPECT_GE(stuck.Checks.size(), 30u);
}

TWatchdogOptions OnInternet(int downSeconds, int maxPerHour) {
    TWatchdogOptions o = Enabled(downSeconds, maxPerHour);
    o.Enabled = false;
    o.OnInternetDown = true;
    return o;
}

// The line up from 0, the internet not reached from 0: a disconnect, the connect once the line
// reads down, the line up again two seconds later.
TEST(Watchdog, InternetNotReachedReconnectsUnderTheSameRules) {
    struct TCase {
        const char* Name;
        TWatchdogOptions Options;
        char Net;
        int NetBackAfter, Seconds;
        std::vector<int> Disconnects, Connects;
    } cases[] = {
        {"the wait doubles", OnInternet(5, 10), 'D', -1, 100, {5, 15, 35, 75}, {6, 16, 36, 76}},
        {"the hourly cap holds", OnInternet(5, 2), 'D', -1, 3700, {5, 15, 3605, 3645}, {6, 16, 3606, 3646}},
        {"reached again after one", OnInternet(30, 10), 'D', 1, 1000, {30}, {31}},
        {"off", TWatchdogOptions{}, 'D', -1, 1000, {}, {}},
        {"the line's watchdog alone does not", Enabled(5, 10), 'D', -1, 1000, {}, {}},
        {"a login page is no outage", OnInternet(5, 10), 'L', -1, 1000, {}, {}},
        {"reached", OnInternet(5, 10), 'R', -1, 1000, {}, {}},
    };
    for (const TCase& c : cases) {
        TWorld world(c.Options);
        world.Line = 'U';
        world.NeverUp = false;
        world.Net = c.Net;
        world.NetBackAfter = c.NetBackAfter;
        world.Run(0, c.Seconds);
        EXPECT_EQ(world.Disconnects, c.Disconnects) << c.Name;
        EXPECT_EQ(world.Connects, c.Connects) << c.Name;
        EXPECT_EQ(world.Count(TKind::InternetDisconnect), static_cast<int>(c.Disconnects.size())) << c.Name;
        EXPECT_EQ(world.Count(TKind::InternetConnect), static_cast<int>(c.Connects.size())) << c.Name;
        EXPECT_EQ(world.Count(TKind::Connect), 0) << c.Name;
    }
}

TEST(Watchdog, InternetReconnectHoldsBackLikeTheLines) {
    // The user's own disconnect: a rest until their connect, which gets the wait first.
    TWorld rest(OnInternet(5, 10));
    rest.Line = 'U';
    rest.NeverUp = false;
    rest.Net = 'D';
    rest.Run(0, 3);
    rest.User(3, false);
    rest.Run(3, 500);
    EXPECT_TRUE(rest.Disconnects.empty());
    EXPECT_EQ(rest.Count(TKind::Rest), 1);
    rest.User(500, true);
    rest.Run(500, 512);
    EXPECT_EQ(rest.Disconnects, std::vector<int>{507}); // up at 502, and 5 s after the user's connect

    // Never after a refusal, never with a request in flight.
    TWorld refused(OnInternet(5, 10));
    refused.Line = 'U';
    refused.Net = 'D';
    refused.Run(0, 3);
    refused.Refusing = true;
    refused.Run(3, 100);
    EXPECT_TRUE(refused.Disconnects.empty());
    EXPECT_EQ(refused.Count(TKind::Refused), 1);

    TWorld busy(OnInternet(5, 10));
    busy.Line = 'U';
    busy.Net = 'D';
    busy.Busy = true;
    busy.Run(0, 50);
    EXPECT_TRUE(busy.Disconnects.empty());
    busy.Busy = false;
    busy.Ask(50);
    EXPECT_EQ(busy.Disconnects, std::vector<int>{50});

    // The user's connect while the watchdog's disconnect waits ends its turn: no connect of its own.
    TWorld taken(OnInternet(5, 10));
    taken.Line = 'U';
    taken.NeverUp = false;
    taken.Net = 'D';
    taken.Unwatched[0] = 6;
    taken.Unwatched[1] = 8;
    taken.Run(0, 6);
    ASSERT_EQ(taken.Disconnects, std::vector<int>{5});
    taken.User(6, true);
    taken.Run(6, 9);
    EXPECT_TRUE(taken.Connects.empty());
}

TEST(Watchdog, DailyMinuteParsing) {
    const std::pair<const char*, int> cases[] = {{"", -1},          {"04:30", 270}, {"4:05", 245},
                                                 {" 23:59 ", 1439}, {"24:00", -1},  {"12:60", -1},
                                                 {"noon", -1},      {"12", -1}};
    for (const auto& [text, minute] : cases)
        EXPECT_EQ(ParseDailyMinute(QString::fromUtf8(text)), minute) << text;
}

TEST(Watchdog, NoteTexts) {
    EXPECT_EQ(WatchdogNoteText({TKind::Connect, 125, 1, 0}), " 自動接続しました（切断から2分5秒・1回目）");
    EXPECT_EQ(WatchdogNoteText({TKind::Connect, 120, 3, 0}), " 自動接続しました（切断から2分・3回目）");
    EXPECT_EQ(WatchdogNoteText({TKind::HourlyCap, 0, 0, 4}), " 自動接続を見送ります（1時間に4回まで）");
    EXPECT_EQ(WatchdogNoteText({TKind::InternetDisconnect, 150, 2, 0}),
              " 自動再接続：回線はつながっていますがインターネットに2分30秒届かないため切断します（2回目）");
}

} // namespace
} // namespace tolvane
