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
}

} // namespace
} // namespace tolvane
