#include "history/history_recorder.h"
#include "history_events.h"
#include "history_temp.h"

#include <QDateTime>
#include <QSignalSpy>

#include <sqlite3.h>

#include <fstream>

using namespace tolvane;
using namespace tolvane::test;

namespace {

TCheckOutcome Check(int index, int category, const char* name, const char* address = "") {
    TCheckOutcome outcome;
    outcome.Kind = TOutcomeKind::Success;
    outcome.StateIndex = index;
    outcome.Category = CategoryFromNumber(category);
    outcome.StateName = name;
    outcome.Address = address;
    outcome.StatusCode = 200;
    return outcome;
}

class HistoryRecorder : public THistoryFolder {
protected:
    // The recorder under test reads these clocks.
    std::int64_t Wall = 1'800'000'000'000;
    std::int64_t Monotonic = 5'000;
    THistoryClock Clock() {
        return {[this] { return Wall; }, [this] { return Monotonic; }};
    }
    void Pass(std::int64_t ms) {
        Wall += ms;
        Monotonic += ms;
    }
    TCheckOutcome At(TCheckOutcome outcome) {
        outcome.TimeMs = Wall;
        return outcome;
    }
    std::vector<THistoryEvent> Events() {
        THistoryStore reader;
        reader.Open(Path(), THistoryStore::TMode::ReadOnly);
        return reader.LoadSince(-1);
    }
    std::vector<THistoryKind> Kinds() {
        std::vector<THistoryKind> kinds;
        for (const auto& event : Events())
            kinds.push_back(event.Kind);
        return kinds;
    }
    std::string Path() const { return File("meskudo.history.sqlite"); }
};

using K = THistoryKind;

TEST_F(HistoryRecorder, WritesOnlyChanges) {
    THistoryRecorder recorder(Path(), 400, Clock());
    recorder.Start(false);
    ASSERT_TRUE(recorder.Active());
    for (int i = 0; i < 5; ++i) {
        Pass(10'000);
        recorder.RecordCheck(At(Check(4, 2, "通信中", "203.0.113.7")));
    }
    Pass(10'000);
    recorder.RecordCheck(At(Check(4, 2, "通信中", "203.0.113.9"))); // only the address changed
    Pass(10'000);
    recorder.RecordCheck(At(Check(6, 0, "未通信")));
    TCheckOutcome refused;
    refused.Kind = TOutcomeKind::Failure;
    refused.StatusCode = 401;
    for (int i = 0; i < 3; ++i) {
        Pass(10'000);
        recorder.RecordCheck(At(refused));
    }
    recorder.RecordCommand(true, TCommandOrigin::User);
    recorder.Stop();
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Start, K::Check, K::Address, K::Address, K::Check, K::Address,
                                       K::Check, K::Command, K::Stop}));
    const auto events = Events();
    EXPECT_EQ(events[1].State, "通信中");
    EXPECT_EQ(events[2].Address, "203.0.113.7");
    EXPECT_EQ(events[5].Address, "");
    EXPECT_EQ(events[6].Outcome, THistoryOutcome::Refused);
    EXPECT_EQ(events[6].Status, 401);
    EXPECT_EQ(events[7].Detail, kCommandConnect);
}

// Another program holds the file's write lock (a backup, the sqlite3 shell) while the line
// drops: the changes wait in order with their own times and land once the lock is gone; until
// then the availability already counts them.
TEST_F(HistoryRecorder, ChangesWhileTheFileIsLockedLandLaterInOrder) {
    THistoryRecorder recorder(Path(), 400, Clock());
    recorder.Start(false);
    const std::int64_t up = Wall;
    recorder.RecordCheck(At(Check(4, 2, "通信中")));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Pass(10'000);
    const std::int64_t down = Wall;
    recorder.RecordCheck(At(Check(6, 0, "未通信")));
    Pass(25'000);
    recorder.Tick();
    const std::int64_t back = Wall;
    recorder.RecordCheck(At(Check(4, 2, "通信中")));
    Pass(5'000);
    const auto share = recorder.Availability24h();
    ASSERT_TRUE(share.has_value());
    EXPECT_NEAR(*share, 15.0 / 40.0, 0.001);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    recorder.Tick();
    const auto events = Events();
    ASSERT_EQ(Kinds(), (std::vector<K>{K::Start, K::Check, K::Address, K::Check, K::Check}));
    EXPECT_EQ(events[1].TimeMs, up);
    EXPECT_EQ(events[3].TimeMs, down);
    EXPECT_EQ(events[3].State, "未通信");
    EXPECT_EQ(events[4].TimeMs, back);
    EXPECT_EQ(events[4].State, "通信中");
}

// Too much waits while the file takes no writes: the recorder keeps no more, says so once, and
// once it can write again the time it kept nothing of is written as not watched.
TEST_F(HistoryRecorder, WhenTooMuchWaitsTheTimeBetweenIsNotWatched) {
    THistoryRecorder recorder(Path(), 400, Clock());
    QSignalSpy problems(&recorder, &THistoryRecorder::ProblemFound);
    recorder.Start(false);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // A flapping line: every check a change (a state and its address).
    std::int64_t firstLost = 0;
    for (std::size_t i = 0; i < THistoryRecorder::kMaxPending; ++i) {
        Pass(1'000);
        if (!firstLost && recorder.PendingEvents().size() == THistoryRecorder::kMaxPending)
            firstLost = Wall;
        recorder.RecordCheck(At(i % 2 ? Check(4, 2, "通信中", "203.0.113.7") : Check(6, 0, "未通信")));
    }
    ASSERT_NE(firstLost, 0);
    ASSERT_EQ(recorder.PendingEvents().back().Kind, K::Pause);
    EXPECT_EQ(recorder.PendingEvents().back().TimeMs, firstLost);
    // Said once each: that writes wait, and from when nothing more was kept.
    const auto told = problems.size();
    ASSERT_EQ(told, 2);
    EXPECT_TRUE(problems[0][0].toString().startsWith(QStringLiteral("履歴に書き込めません。")));
    EXPECT_TRUE(problems[1][0].toString().contains(
        QDateTime::fromMSecsSinceEpoch(firstLost).toString(QStringLiteral("HH:mm:ss 以降"))));
    Pass(60'000);
    recorder.Tick();
    recorder.RecordCheck(At(Check(4, 2, "通信中", "203.0.113.7")));
    EXPECT_EQ(problems.size(), told); // the gap is said once
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Pass(1'000);
    const std::int64_t writable = Wall;
    recorder.Tick();
    EXPECT_TRUE(recorder.PendingEvents().empty());
    Pass(1'000);
    recorder.RecordCheck(At(Check(4, 2, "通信中", "203.0.113.7"))); // the same state, written anew
    const auto events = Events();
    ASSERT_EQ(events.size(), 1 + THistoryRecorder::kMaxPending + 4);
    const THistoryEvent& pause = events[events.size() - 4];
    EXPECT_EQ(pause.Kind, K::Pause);
    EXPECT_EQ(pause.Detail, kPauseUnrecorded);
    EXPECT_EQ(pause.TimeMs, firstLost);
    EXPECT_EQ(events[events.size() - 3].Kind, K::Resume);
    EXPECT_EQ(events[events.size() - 3].TimeMs, writable);
    EXPECT_EQ(events[events.size() - 2].Kind, K::Check);
    EXPECT_EQ(events[events.size() - 1].Kind, K::Address);
}

// After a command the next check is written even when it finds what the last one found: it
// tells whether the command took, and ends the user's own disconnect after a connect.
TEST_F(HistoryRecorder, TheCheckAfterACommandIsWritten) {
    THistoryRecorder recorder(Path(), 400, Clock());
    recorder.Start(false);
    recorder.RecordCheck(At(Check(6, 0, "未通信")));
    Pass(1'000);
    recorder.RecordCommand(true, TCommandOrigin::User);
    Pass(1'000);
    recorder.RecordCheck(At(Check(6, 0, "未通信")));
    Pass(1'000);
    recorder.RecordCheck(At(Check(6, 0, "未通信")));
    recorder.Stop();
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Start, K::Check, K::Address, K::Command, K::Check, K::Stop}));
}

// The internet's state: only its changes, nothing before probing first tells something, and
// told anew after time not watched; a start of watching forgets it.
TEST_F(HistoryRecorder, WritesTheInternetsChanges) {
    THistoryRecorder recorder(Path(), 400, Clock());
    recorder.Start(false);
    recorder.RecordInternet(TInternetState::Unknown); // probing not decided yet: nothing known
    recorder.RecordCheck(At(Check(4, 2, "通信中")));
    const std::int64_t down = Wall + 1'000;
    const struct {
        TInternetState State;
        std::int64_t TimeMs; // 0: the recorder's clock
    } told[] = {{TInternetState::Normal, 0},  {TInternetState::Normal, 0},    {TInternetState::Down, down},
                {TInternetState::Down, 0},    {TInternetState::LoginPage, 0}, {TInternetState::Degraded, 0},
                {TInternetState::Unknown, 0}, {TInternetState::Unknown, 0}};
    for (const auto& t : told) {
        Pass(10'000);
        recorder.RecordInternet(t.State, t.TimeMs);
    }
    recorder.Sleeping(true);
    Pass(60'000);
    recorder.Sleeping(false);
    recorder.RecordInternet(TInternetState::Unknown);
    recorder.RecordInternet(TInternetState::Normal); // said again after the sleep
    recorder.Stop();
    Pass(10'000);
    recorder.Start(false);
    recorder.RecordInternet(TInternetState::Normal); // and after a new start
    std::vector<std::pair<K, int>> written;
    std::vector<std::int64_t> times;
    for (const auto& event : Events()) {
        if (event.Kind == K::Internet)
            times.push_back(event.TimeMs);
        written.emplace_back(event.Kind, event.Kind == K::Internet ? event.Detail : 0);
    }
    EXPECT_EQ(written, (std::vector<std::pair<K, int>>{{K::Start, 0},
                                                       {K::Check, 0},
                                                       {K::Address, 0},
                                                       {K::Internet, kInternetReached},
                                                       {K::Internet, kInternetNotReached},
                                                       {K::Internet, kInternetLoginPage},
                                                       {K::Internet, kInternetDegraded},
                                                       {K::Internet, kInternetUnknown},
                                                       {K::Pause, 0},
                                                       {K::Resume, 0},
                                                       {K::Internet, kInternetReached},
                                                       {K::Stop, 0},
                                                       {K::Start, 0},
                                                       {K::Internet, kInternetReached}}));
    ASSERT_GE(times.size(), 2u);
    EXPECT_EQ(times[1], down);
}

// Minutes of quality wait with the changes while the file is locked and land after them, one
// row a minute, none lost.
TEST_F(HistoryRecorder, MinutesOfQualityWaitForALockedFile) {
    THistoryRecorder recorder(Path(), 400, Clock());
    recorder.Start(false);
    const std::int64_t minute = Wall / 60'000 * 60'000;
    const std::vector<THistoryQuality> rows = {{minute, 3, 3, 12'000, 13'000, 14'000, 14'000, 1'500},
                                               {minute + 60'000, 3, 1, 30'000, 30'000, 30'000, 30'000, 0},
                                               {minute + 120'000, 3, 0}};
    recorder.RecordQuality(rows[0]);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    recorder.RecordQuality(rows[1]);
    recorder.RecordQuality(rows[2]);
    recorder.RecordInternet(TInternetState::Down);
    EXPECT_EQ(recorder.PendingQuality().size(), 2u);
    EXPECT_EQ(recorder.PendingEvents().size(), 1u);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Pass(1'000);
    recorder.Tick();
    EXPECT_TRUE(recorder.PendingQuality().empty());
    THistoryStore reader;
    reader.Open(Path(), THistoryStore::TMode::ReadOnly);
    EXPECT_EQ(reader.LoadQuality(minute, minute + 180'000), rows);
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Start, K::Internet}));
}

// The file tells readers whether its writer still runs: a killed program's record is not
// watched on after its last sign.
TEST_F(HistoryRecorder, ReadersLearnWhetherTheWriterRuns) {
    THistoryRecorder recorder(Path(), 400, Clock());
    recorder.Start(false);
    THistoryStore reader;
    reader.Open(Path(), THistoryStore::TMode::ReadOnly);
    EXPECT_TRUE(reader.WriterRunning());
    THistoryStore other;
    other.Open(Path(), THistoryStore::TMode::ReadWrite);
    TProcessMark gone = OwnProcessMark();
    gone.Started -= 1; // this process id, but another start: a process that ended
    other.SetWriter(gone);
    EXPECT_FALSE(reader.WriterRunning());
}

TEST_F(HistoryRecorder, HeartbeatAtMostEveryTwoMinutes) {
    THistoryRecorder recorder(Path(), 400, Clock());
    recorder.Start(false);
    const std::int64_t started = Wall;
    recorder.RecordCheck(At(Check(4, 2, "通信中")));
    const auto heartbeat = [this] {
        THistoryStore reader;
        reader.Open(Path(), THistoryStore::TMode::ReadOnly);
        return reader.Heartbeat();
    };
    // An hour of a calm line: ticks every 15 s, checks every 30 s.
    std::int64_t lastBeat = heartbeat();
    EXPECT_EQ(lastBeat, started);
    int beats = 0;
    for (int i = 1; i <= 240; ++i) {
        Pass(15'000);
        recorder.Tick();
        if (i % 2 == 0)
            recorder.RecordCheck(At(Check(4, 2, "通信中")));
        const std::int64_t beat = heartbeat();
        if (beat != lastBeat) {
            ++beats;
            EXPECT_GE(beat - lastBeat, kHeartbeatMs);
            lastBeat = beat;
        }
        EXPECT_LE(Wall - beat, kHeartbeatMs + 15'000);
    }
    EXPECT_EQ(beats, 30);
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Start, K::Check, K::Address}));
}

TEST_F(HistoryRecorder, SleepAndClockSetBackAreNotWatched) {
    THistoryRecorder recorder(Path(), 400, Clock());
    recorder.Start(false);
    recorder.RecordCheck(At(Check(4, 2, "通信中")));
    Pass(15'000);
    recorder.Tick();
    // Asleep for an hour: the wall clock moves, the monotonic one hardly.
    Monotonic += 5'000;
    Wall += 3'600'000;
    recorder.Tick();
    recorder.RecordCheck(At(Check(4, 2, "通信中"))); // the same state is written again after the gap
    Pass(15'000);
    Monotonic += 15'000;
    Wall -= 1'800'000; // set back half an hour
    recorder.Tick();
    recorder.Sleeping(true);
    Wall += 600'000;
    recorder.Sleeping(false);
    recorder.Tick(); // no second pause for the same sleep
    recorder.Stop();
    const auto events = Events();
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Start, K::Check, K::Address, K::Pause, K::Resume, K::Check,
                                       K::Address, K::Pause, K::Resume, K::Pause, K::Resume, K::Stop}));
    EXPECT_EQ(events[3].Detail, kPauseSleep);
    EXPECT_EQ(events[3].TimeMs, 1'800'000'000'000 + 20'000);
    EXPECT_EQ(events[4].TimeMs, events[3].TimeMs + 3'600'000 - 5'000);
    EXPECT_EQ(events[7].Detail, kPauseClockBack);
    EXPECT_GT(events[7].TimeMs, events[8].TimeMs);
}

TEST_F(HistoryRecorder, ARunWithoutStopEndsAtItsLastSign) {
    {
        THistoryRecorder recorder(Path(), 400, Clock());
        recorder.Start(false);
        recorder.RecordCheck(At(Check(6, 0, "未通信")));
        Pass(130'000);
        recorder.Tick(); // heartbeat
        Pass(100'000);
        // Killed here: no stop.
    }
    const std::int64_t lastBeat = Wall - 100'000;
    Pass(3'600'000);
    THistoryRecorder again(Path(), 400, Clock());
    again.Start(false);
    const auto events = Events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3].Kind, K::Lost);
    EXPECT_EQ(events[3].TimeMs, lastBeat);
    EXPECT_EQ(events[4].Kind, K::Start);
}

TEST_F(HistoryRecorder, OldRecordsAreRemoved) {
    {
        THistoryRecorder recorder(Path(), 10, Clock());
        recorder.Start(false);
        recorder.RecordCheck(At(Check(4, 2, "通信中")));
        recorder.Stop();
    }
    Wall += 11LL * 86'400'000;
    THistoryRecorder recorder(Path(), 10, Clock());
    recorder.Start(false);
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Start}));
}

TEST_F(HistoryRecorder, ADamagedFileIsKeptAndANewOneStarted) {
    std::ofstream(Path(), std::ios::binary) << std::string(8192, '\x13');
    THistoryRecorder recorder(Path(), 400, Clock());
    QSignalSpy problems(&recorder, &THistoryRecorder::ProblemFound);
    recorder.Start(false);
    EXPECT_TRUE(recorder.Active());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_NE(problems[0][0].toString().indexOf(QStringLiteral("damaged-")), -1);
    recorder.RecordCheck(At(Check(4, 2, "通信中")));
    EXPECT_EQ(Kinds(), (std::vector<K>{K::Start, K::Check, K::Address}));
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        if (entry.path().filename().string().find("damaged-") != std::string::npos) {
            ++aside;
            EXPECT_EQ(std::filesystem::file_size(entry.path()), 8192u);
        }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(problems.size(), 1);
}

TEST_F(HistoryRecorder, AFileThatCannotBeMadeIsToldOnceAndNothingElseHappens) {
    THistoryRecorder recorder(File("no/such/folder/h.sqlite"), 400, Clock());
    QSignalSpy problems(&recorder, &THistoryRecorder::ProblemFound);
    recorder.Start(false);
    EXPECT_FALSE(recorder.Active());
    recorder.RecordCheck(At(Check(4, 2, "通信中")));
    recorder.Tick();
    recorder.Stop();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_NE(recorder.Problem().indexOf(QStringLiteral("no/such/folder")), -1);
}

} // namespace

TEST_F(HistoryRecorder, AvailabilityOfTheLastDayFromWhatWasWritten) {
    THistoryRecorder recorder(Path(), 400, Clock());
    recorder.Start(false);
    EXPECT_FALSE(recorder.Availability24h().has_value()); // nothing watched yet
    recorder.RecordCheck(At(Check(4, 2, "通信中")));
    Pass(30 * 60'000);
    recorder.RecordCheck(At(Check(6, 0, "未通信")));
    Pass(10 * 60'000);
    recorder.RecordCheck(At(Check(4, 2, "通信中")));
    Pass(20 * 60'000);
    recorder.Tick();
    const auto share = recorder.Availability24h();
    ASSERT_TRUE(share.has_value());
    EXPECT_NEAR(*share, 50.0 / 60.0, 0.01); // 10 of the 60 watched minutes were down
}
