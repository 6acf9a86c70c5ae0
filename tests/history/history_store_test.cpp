#include "history/history_store.h"
#include "history_events.h"
#include "history_temp.h"

#include <sqlite3.h>

#include <fstream>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

TEST(HistoryPath, BesideTheSettingsFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/t/meskudo.ini", "/opt/t/meskudo.history.sqlite"},
        {"/opt/t/MESKUDO.INI", "/opt/t/MESKUDO.history.sqlite"},
        {"/opt/t/settings", "/opt/t/settings.history.sqlite"},
        {"/opt/t.ini/x.conf", "/opt/t.ini/x.conf.history.sqlite"},
    };
    for (const auto& [settings, history] : cases)
        EXPECT_EQ(HistoryPathFor(settings), history);
}

TEST(HistoryPath, ANamedFileAndItsLock) {
    EXPECT_EQ(HistoryPathFor("/etc/tolvane/tolvaned.ini", ""), "/etc/tolvane/tolvaned.history.sqlite");
    EXPECT_EQ(HistoryPathFor("/etc/tolvane/tolvaned.ini", "/var/lib/tolvane/tolvaned.history.sqlite"),
              "/var/lib/tolvane/tolvaned.history.sqlite");
    EXPECT_EQ(HistoryLockPathFor("/var/lib/tolvane/tolvaned.history.sqlite"),
              "/var/lib/tolvane/tolvaned.history.sqlite.lock");
}

class HistoryStore : public THistoryFolder {
protected:
    // Writes the rows to h.sqlite, closed again for the readers.
    void Write(const std::vector<THistoryEvent>& rows) {
        THistoryStore store;
        store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
        for (const auto& event : rows)
            store.Append(event);
    }
};

TEST_F(HistoryStore, KeepsEventsAndLoadsFromTheStateBeforeTheSpan) {
    const std::vector<THistoryEvent> events = {Start(0),
                                               Up(10),
                                               Mark(THistoryKind::Address, 10),
                                               Down(100),
                                               Mark(THistoryKind::Command, 150, kCommandConnect),
                                               Unreachable(200, "名前を解決できません"),
                                               Refused(300),
                                               Stop(400)};
    {
        THistoryStore store;
        store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
        for (const auto& event : events)
            store.Append(event);
        store.SetHeartbeat(123);
        store.SetHeartbeat(456);
    }
    THistoryStore reader;
    reader.Open(File("h.sqlite"), THistoryStore::TMode::ReadOnly);
    EXPECT_EQ(reader.LoadSince(-1), events);
    EXPECT_EQ(reader.Heartbeat(), 456);
    EXPECT_EQ(reader.LastEvent(), events.back());
    // The span starts after the down: the down leads (the command between is not a state).
    const auto since = reader.LoadSince(160'000);
    ASSERT_FALSE(since.empty());
    EXPECT_EQ(since.front(), events[3]);
    EXPECT_EQ(since.size(), 5u);
    // A stretch in the middle: led as LoadSince leads (the state before its first event, and a
    // command sent since the line was last seen up), up to, not including, the first event at or
    // after its end; a stretch past the last event runs to the end.
    const std::vector<std::pair<std::int64_t, std::int64_t>> stretches = {
        {160, 300}, {100, 200}, {150, 150}, {350, 9'999}, {-5, 5}};
    const std::vector<std::vector<THistoryEvent>> expected = {{events[3], events[4], events[5]},
                                                              {events[1], events[2], events[3], events[4]},
                                                              {events[3]},
                                                              {events[4], events[5], events[6], events[7]},
                                                              {events[0]}};
    for (std::size_t i = 0; i < stretches.size(); ++i)
        EXPECT_EQ(reader.LoadBetween(stretches[i].first * 1000, stretches[i].second * 1000), expected[i])
            << i;
    EXPECT_EQ(reader.IntegrityCheck(), "ok");
    EXPECT_THROW(reader.Append(Up(500)), THistoryError);
}

// A clock set back writes rows whose times go backwards; a report of a span must still get every
// row written at or after its start, led by the state that held when it began.
TEST_F(HistoryStore, LoadsEveryRowOfTheSpanWhateverTheOrderOfTimes) {
    const auto back = [](THistoryKind kind, std::int64_t s) { return Mark(kind, s, kPauseClockBack); };
    // Watched from 1000 s; the clock is set back twice, the second time to before the first row.
    const std::vector<THistoryEvent> rows = {Start(1000),
                                             Up(1000),
                                             Down(1100),
                                             Up(1200),
                                             back(THistoryKind::Pause, 1300),
                                             back(THistoryKind::Resume, 1120),
                                             Up(1120),
                                             back(THistoryKind::Pause, 1140),
                                             back(THistoryKind::Resume, 450),
                                             Up(450),
                                             Stop(600)};
    Write(rows);
    THistoryStore reader;
    reader.Open(File("h.sqlite"), THistoryStore::TMode::ReadOnly);
    const struct {
        std::int64_t FromSeconds;
        std::size_t FirstRow; // the rows from here on, in the order written
    } cases[] = {
        {0, 0},     // the install is younger than the span
        {1110, 2},  // led by the down that held then
        {1150, 2},  // the rows stamped 1120 and 1140 come later and are no lead
        {1250, 3},  // led by the up stamped 1200
        {5000, 10}, // nothing after: the last state written leads
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FromSeconds);
        EXPECT_EQ(
            reader.LoadSince(c.FromSeconds * 1000),
            std::vector<THistoryEvent>(rows.begin() + static_cast<std::ptrdiff_t>(c.FirstRow), rows.end()));
    }
    // A stretch ends at the first row written stamped at or after its end: what is written after
    // it tells of later time, whatever its stamp.
    const struct {
        std::int64_t FromSeconds, ToSeconds;
        std::size_t FirstRow, EndRow;
    } stretches[] = {
        {1110, 1250, 2, 4},  // the pause at 1300 ends it, the rows stamped 1120-1140 after it too
        {1250, 1310, 3, 11}, // nothing after the pause is stamped 1310 or later
    };
    for (const auto& c : stretches) {
        SCOPED_TRACE(c.FromSeconds);
        EXPECT_EQ(reader.LoadBetween(c.FromSeconds * 1000, c.ToSeconds * 1000),
                  std::vector<THistoryEvent>(rows.begin() + static_cast<std::ptrdiff_t>(c.FirstRow),
                                             rows.begin() + static_cast<std::ptrdiff_t>(c.EndRow)));
    }
}

// A span that begins while the line is down after the user's disconnect gets that disconnect
// too, so that the down is not taken for an outage; once the line was seen up, it is not needed.
TEST_F(HistoryStore, LoadsTheDisconnectThatTheSpanBeginsIn) {
    const auto command = [](std::int64_t s, int detail) { return Mark(THistoryKind::Command, s, detail); };
    const std::vector<THistoryEvent> rows = {Start(0),
                                             Up(0),
                                             command(100, kCommandDisconnect),
                                             Mark(THistoryKind::Address, 101),
                                             Down(110),
                                             command(300, kCommandConnect + kCommandByCommandLine),
                                             Up(310),
                                             command(400, kCommandDisconnect),
                                             Up(402),
                                             Down(500)};
    Write(rows);
    THistoryStore reader;
    reader.Open(File("h.sqlite"), THistoryStore::TMode::ReadOnly);
    const struct {
        std::int64_t FromSeconds;
        std::size_t FirstRow;
    } cases[] = {
        {200, 2}, // down since the disconnect: led by it
        {305, 4}, // the connect is in the rows anyway
        {450, 8}, // the line was up after the second disconnect
        {600, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FromSeconds);
        EXPECT_EQ(
            reader.LoadSince(c.FromSeconds * 1000),
            std::vector<THistoryEvent>(rows.begin() + static_cast<std::ptrdiff_t>(c.FirstRow), rows.end()));
    }
}

// The file holds every WAN address the line had: only its owner may read it, its journal too.
TEST_F(HistoryStore, TheFileAndItsJournalAreTheOwnersAlone) {
    const mode_t saved = ::umask(022);
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    {
        THistoryStore store;
        store.Open(File("new.sqlite"), THistoryStore::TMode::ReadWrite);
        store.Append(Up(1));
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(modeOf(File("new.sqlite") + suffix), 0600u) << suffix;
    }
    // A file made before, open to all: tightened when the program opens it.
    {
        THistoryStore store;
        store.Open(File("old.sqlite"), THistoryStore::TMode::ReadWrite);
        store.Append(Up(1));
    }
    ASSERT_EQ(::chmod(File("old.sqlite").c_str(), 0644), 0);
    std::ofstream(File("old.sqlite-wal"), std::ios::binary).flush();
    ASSERT_EQ(::chmod(File("old.sqlite-wal").c_str(), 0664), 0);
    THistoryStore reader;
    reader.Open(File("old.sqlite"), THistoryStore::TMode::ReadOnly);
    EXPECT_EQ(modeOf(File("old.sqlite")), 0644u); // a reader changes nothing
    THistoryStore store;
    store.Open(File("old.sqlite"), THistoryStore::TMode::ReadWrite);
    EXPECT_EQ(modeOf(File("old.sqlite")), 0600u);
    EXPECT_EQ(modeOf(File("old.sqlite-wal")), 0600u);
    EXPECT_EQ(store.LoadSince(-1).size(), 1u);
    ::umask(saved);
}

TEST_F(HistoryStore, RemovesOldEvents) {
    THistoryStore store;
    store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
    for (int i = 0; i < 10; ++i)
        store.Append(Up(i * 100));
    EXPECT_EQ(store.RemoveBefore(500'000), 5);
    EXPECT_EQ(store.LoadSince(-1).size(), 5u);
}

// Minutes of quality go to a table of their own, made with the first one: a file that never had
// any is left exactly as it was, whatever the program reads or prunes.
TEST_F(HistoryStore, MinutesOfQualityInATableMadeWhenFirstNeeded) {
    const auto bytes = [this] {
        std::ifstream in(File("h.sqlite"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        THistoryStore store;
        store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
        store.Append(Start(0));
        store.Append(Up(0));
    }
    const std::string before = bytes();
    {
        THistoryStore store;
        store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
        EXPECT_TRUE(store.LoadQuality(0, 86'400'000).empty());
        EXPECT_EQ(store.RemoveBefore(-1), 0);
        EXPECT_EQ(store.LoadSince(-1).size(), 2u);
    }
    EXPECT_EQ(bytes(), before);

    const auto minute = [](std::int64_t n, int sent, int received, std::int64_t median) {
        THistoryQuality row;
        row.MinuteMs = n * 60'000;
        row.Sent = sent;
        row.Received = received;
        if (received > 0) {
            row.MinUs = median - 1'000;
            row.MedianUs = median;
            row.P95Us = median + 5'000;
            row.MaxUs = median + 9'000;
            row.JitterUs = 700;
        }
        return row;
    };
    const std::vector<THistoryQuality> rows = {minute(1, 6, 6, 12'000), minute(2, 6, 0, 0),
                                               minute(3, 6, 5, 14'500), minute(5, 12, 12, 9'000)};
    THistoryStore store;
    store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) // the order written does not matter
        store.AppendQuality(*it);
    THistoryStore reader;
    reader.Open(File("h.sqlite"), THistoryStore::TMode::ReadOnly);
    EXPECT_EQ(reader.LoadQuality(0, 86'400'000), rows);
    // Minutes that start within the stretch.
    EXPECT_EQ(reader.LoadQuality(60'001, 300'000),
              std::vector<THistoryQuality>(rows.begin() + 1, rows.end() - 1));
    // A minute written again (the clock set back) replaces the one before.
    store.AppendQuality(minute(3, 6, 6, 20'000));
    EXPECT_EQ(reader.LoadQuality(180'000, 240'000), std::vector<THistoryQuality>{minute(3, 6, 6, 20'000)});
    // Pruning keeps the minutes that start at or after the cut.
    EXPECT_EQ(store.RemoveBefore(180'000), 2); // the start and the up at 0
    EXPECT_EQ(reader.LoadQuality(0, 86'400'000),
              (std::vector<THistoryQuality>{minute(3, 6, 6, 20'000), rows.back()}));
    EXPECT_EQ(reader.IntegrityCheck(), "ok");
}

// A transaction that made the table and was rolled back (the disk full after it) took the table
// with it: the next minute makes it again.
TEST_F(HistoryStore, TheTableMadeInATransactionRolledBackIsMadeAgain) {
    THistoryStore store;
    store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
    const THistoryQuality first{60'000, 1, 1, 10'000, 10'000, 10'000, 10'000, 0};
    const THistoryQuality second{120'000, 1, 1, 10'000, 10'000, 10'000, 10'000, 0};
    store.Begin();
    store.AppendQuality(first);
    store.Rollback();
    store.Begin();
    store.AppendQuality(second);
    store.Commit();
    EXPECT_EQ(store.LoadQuality(0, 600'000), std::vector<THistoryQuality>{second});
}

// The internet's state is written only when it changes: a span that begins long after gets it
// first, unless watching began anew since (the state is then not known until told again).
TEST_F(HistoryStore, LoadsTheInternetsStateThatTheSpanBeginsIn) {
    const std::vector<THistoryEvent> rows = {Start(0),    Up(0),   Internet(10, kInternetReached),
                                             Down(100),   Up(200), Internet(300, kInternetDegraded),
                                             Down(400),   Up(500), Pause(600),
                                             Resume(700), Up(700)};
    Write(rows);
    THistoryStore reader;
    reader.Open(File("h.sqlite"), THistoryStore::TMode::ReadOnly);
    const auto from = [&](std::size_t first) {
        return std::vector<THistoryEvent>(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end());
    };
    const auto led = [&](std::size_t internet, std::size_t first) {
        auto events = from(first);
        events.insert(events.begin(), rows[internet]);
        return events;
    };
    const struct {
        std::int64_t FromSeconds;
        std::vector<THistoryEvent> Want;
    } cases[] = {
        {5, from(1)},     // the line's lead comes first anyway
        {150, led(2, 3)}, // the reached before the down that leads
        {250, led(2, 4)}, // the reached still holds; the degraded comes after
        {450, led(5, 6)}, // the degraded told before the down
        {650, from(8)},   // led by the pause
        {800, from(10)},  // watching began anew: what was told before it is gone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FromSeconds);
        EXPECT_EQ(reader.LoadSince(c.FromSeconds * 1000), c.Want);
    }
    EXPECT_EQ(reader.LoadBetween(150'000, 350'000),
              (std::vector<THistoryEvent>{rows[2], rows[3], rows[4], rows[5]}));
}

TEST_F(HistoryStore, FilesThatCannotBeRead) {
    THistoryStore store;
    // Missing: a reader never creates it.
    try {
        store.Open(File("missing.sqlite"), THistoryStore::TMode::ReadOnly);
        FAIL() << "opened a missing file";
    } catch (const THistoryError& error) {
        EXPECT_FALSE(error.Damaged());
        EXPECT_NE(std::string(error.what()).find("missing.sqlite"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(Folder / "missing.sqlite"));

    // Not a database at all.
    std::ofstream(File("junk.sqlite"), std::ios::binary) << std::string(4096, 'x');
    for (const auto mode : {THistoryStore::TMode::ReadOnly, THistoryStore::TMode::ReadWrite}) {
        try {
            store.Open(File("junk.sqlite"), mode);
            FAIL() << "opened junk";
        } catch (const THistoryError& error) {
            EXPECT_TRUE(error.Damaged()) << error.what();
        }
    }

    // Written by a newer program: refused, not damaged, left alone.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File("newer.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE x(a); PRAGMA user_version=7;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    try {
        store.Open(File("newer.sqlite"), THistoryStore::TMode::ReadWrite);
        FAIL() << "opened a newer file";
    } catch (const THistoryError& error) {
        EXPECT_FALSE(error.Damaged());
    }
}

TEST_F(HistoryStore, ADamagedFileIsSetAside) {
    std::ofstream(File("h.sqlite"), std::ios::binary) << "SQLite format 3" << std::string(5000, '\x7f');
    THistoryStore store;
    try {
        store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
        FAIL();
    } catch (const THistoryError& error) {
        ASSERT_TRUE(error.Damaged());
    }
    const std::string aside = store.SetAside("20270115-170000");
    EXPECT_EQ(aside, File("h.sqlite.damaged-20270115-170000"));
    EXPECT_EQ(std::filesystem::file_size(aside), 5015u);
    EXPECT_FALSE(std::filesystem::exists(Folder / "h.sqlite"));
    store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
    store.Append(Up(1));
    EXPECT_EQ(store.LoadSince(-1).size(), 1u);
}

} // namespace
