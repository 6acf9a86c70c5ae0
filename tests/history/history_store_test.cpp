#include "history/history_store.h"
#include "history_events.h"
#include "history_temp.h"

#include <sqlite3.h>

#include <fstream>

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

class HistoryStore : public THistoryFolder {};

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
    // A stretch in the middle: from the state before it up to, not including, the first event
    // at or after its end; a stretch past the last event runs to the end.
    const std::vector<std::pair<std::int64_t, std::int64_t>> stretches = {
        {160, 300}, {100, 200}, {150, 150}, {350, 9'999}, {-5, 5}};
    const std::vector<std::vector<THistoryEvent>> expected = {{events[3], events[4], events[5]},
                                                              {events[3], events[4]},
                                                              {events[3]},
                                                              {events[6], events[7]},
                                                              {events[0]}};
    for (std::size_t i = 0; i < stretches.size(); ++i)
        EXPECT_EQ(reader.LoadBetween(stretches[i].first * 1000, stretches[i].second * 1000), expected[i])
            << i;
    EXPECT_EQ(reader.IntegrityCheck(), "ok");
    EXPECT_THROW(reader.Append(Up(500)), THistoryError);
}

TEST_F(HistoryStore, RemovesOldEvents) {
    THistoryStore store;
    store.Open(File("h.sqlite"), THistoryStore::TMode::ReadWrite);
    for (int i = 0; i < 10; ++i)
        store.Append(Up(i * 100));
    EXPECT_EQ(store.RemoveBefore(500'000), 5);
    EXPECT_EQ(store.LoadSince(-1).size(), 5u);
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
