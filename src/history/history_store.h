#pragma once

#include "history_event.h"
#include "history_quality.h"
#include "process_mark.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane {

// An error of the history file; Damaged() when SQLite found the file not to be a database
// or its content broken.
class THistoryError : public std::runtime_error {
public:
    THistoryError(const std::string& message, int code) : std::runtime_error(message), Code(code) {}
    bool Damaged() const;
    int Code;
};

// The history file: `<settings file without .ini>.history.sqlite`.
std::string HistoryPathFor(const std::string& settingsFile);
// The same, unless the settings name a file of their own (configured, not empty).
std::string HistoryPathFor(const std::string& settingsFile, const std::string& configured);
// The lock that keeps a second service off the history file: the file's name + ".lock".
std::string HistoryLockPathFor(const std::string& historyFile);

// The events in one SQLite file (WAL journal, so that a reader never waits for the writer and
// a killed writer leaves every committed row). One connection; not shared between threads.
class THistoryStore {
public:
    static constexpr int kSchemaVersion = 1;
    // ReadWrite: the program that keeps the history (creates the file, owner-only). Append: a
    // file that exists, for a row from another program. ReadOnly: never writes.
    enum class TMode { ReadWrite, ReadOnly, Append };

    THistoryStore() = default;
    ~THistoryStore();
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    // Opens (ReadWrite: creates) the file and checks its schema. Throws THistoryError.
    void Open(const std::string& path, TMode mode);
    void Close();
    bool IsOpen() const { return Db != nullptr; }
    const std::string& Path() const { return FilePath; }

    // Moves a damaged file (and its journal) aside under a name with the time in it; returns
    // the new name of the file. The store is closed.
    std::string SetAside(const std::string& stamp);

    // How long a write waits for another program's lock before it fails (2 s unless set).
    void SetBusyTimeout(int ms);
    // One transaction around several writes.
    void Begin();
    void Commit();
    void Rollback() noexcept;

    void Append(const THistoryEvent& event);
    void SetHeartbeat(std::int64_t timeMs);
    std::int64_t Heartbeat(); // 0 when none was written
    // The program writing the file; WriterRunning() is true while that process runs here.
    void SetWriter(const TProcessMark& mark);
    bool WriterRunning();
    // The last event the keeping program wrote (commands from the command line left out).
    std::optional<THistoryEvent> LastEvent();
    // Every event written at or after fromMs whatever the order of their times (a clock set
    // back writes earlier times later), in the order they were written, led by the last event
    // before them that tells the state then (a check or a start/stop of watching) and by a
    // disconnect sent since the line was last seen up.
    std::vector<THistoryEvent> LoadSince(std::int64_t fromMs);
    // The same up to the first event written that is stamped at or after toMs (not included):
    // a month long ago is read without the months after it.
    std::vector<THistoryEvent> LoadBetween(std::int64_t fromMs, std::int64_t toMs);
    // Removes the events (and the minutes of quality) before beforeMs; returns how many events.
    int RemoveBefore(std::int64_t beforeMs);
    // A minute of quality; a minute written again replaces the one before (a clock set back).
    // The table for them is made with the first one, so a file that never had any stays as it
    // was and older versions of the program read it as before.
    void AppendQuality(const THistoryQuality& row);
    // The minutes that start in [fromMs, toMs), oldest first; none in a file without them.
    std::vector<THistoryQuality> LoadQuality(std::int64_t fromMs, std::int64_t toMs);
    std::string IntegrityCheck(); // "ok" when sound

private:
    std::vector<THistoryEvent> Load(std::int64_t fromMs, std::optional<std::int64_t> toMs);
    void SetMeta(const char* key, std::int64_t value);
    std::int64_t Meta(const char* key);
    void Exec(const char* sql);
    void Fail(const char* what);
    sqlite3_stmt* Prepare(const char* sql);
    // firstId, when given, receives the id of the first row (the statement's 11th column).
    std::vector<THistoryEvent> Query(sqlite3_stmt* statement, std::int64_t* firstId = nullptr,
                                     std::size_t expected = 0);
    std::size_t CountBetween(std::int64_t fromMs, std::optional<std::int64_t> toMs);
    bool HasQualityTable();
    sqlite3* Db = nullptr;
    bool QualityTableKnown = false;
    std::string FilePath;
};

} // namespace tolvane
