#include "history_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

struct TFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TStatement = std::unique_ptr<sqlite3_stmt, TFinalize>;

constexpr std::int64_t kMinuteMs = 60'000;

std::int64_t MinuteNumber(std::int64_t ms) {
    return MinuteStartMs(ms) / kMinuteMs;
}

constexpr const char* kColumns =
    "t, kind, outcome, state_index, category, state, status, message, address, detail";
// A minute's row: its number, the counts, then its round trips in the order of kFigures.
constexpr const char* kQualityColumns =
    "minute, sent, received, min_us, median_us, p95_us, max_us, jitter_us";
constexpr std::array kFigures = {&THistoryQuality::MinUs, &THistoryQuality::MedianUs, &THistoryQuality::P95Us,
                                 &THistoryQuality::MaxUs, &THistoryQuality::JitterUs};

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    if (text.empty())
        sqlite3_bind_null(statement, index);
    else
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int index) {
    const auto* text = sqlite3_column_text(statement, index);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(statement, index)))
                : std::string();
}

// The file holds every WAN address the line had. A new one is made owner-only before SQLite
// opens it, since SQLite gives its journal files the mode of the database; one made before
// with a wider mode is narrowed, when it is ours.
void MakePrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string file = path + suffix;
        struct stat info {};
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) != 0)
            ::chmod(file.c_str(), info.st_mode & 0700);
    }
}

} // namespace

bool THistoryError::Damaged() const {
    const int primary = Code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string HistoryPathFor(const std::string& settingsFile) {
    std::string base = settingsFile;
    if (base.size() >= 4) {
        std::string tail = base.substr(base.size() - 4);
        for (char& c : tail)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == ".ini")
            base.resize(base.size() - 4);
    }
    return base + ".history.sqlite";
}

std::string HistoryPathFor(const std::string& settingsFile, const std::string& configured) {
    return configured.empty() ? HistoryPathFor(settingsFile) : configured;
}

std::string HistoryLockPathFor(const std::string& historyFile) {
    return historyFile + ".lock";
}

THistoryStore::~THistoryStore() {
    Close();
}

void THistoryStore::Close() {
    if (Db)
        sqlite3_close_v2(Db);
    Db = nullptr;
    QualityTableKnown = false;
}

void THistoryStore::Fail(const char* what) {
    const int code = Db ? sqlite3_extended_errcode(Db) : SQLITE_ERROR;
    const std::string message =
        std::string(what) + ": " + (Db ? sqlite3_errmsg(Db) : sqlite3_errstr(code)) + " (" + FilePath + ")";
    throw THistoryError(message, code);
}

void THistoryStore::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(Db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        sqlite3_free(error);
        Fail("history file");
    }
}

sqlite3_stmt* THistoryStore::Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(Db, sql, -1, &statement, nullptr) != SQLITE_OK)
        Fail("history file");
    return statement;
}

void THistoryStore::Open(const std::string& path, TMode mode) {
    Close();
    FilePath = path;
    if (mode == TMode::ReadWrite)
        MakePrivate(path);
    const int flags = mode == TMode::ReadOnly ? SQLITE_OPEN_READONLY
                      : mode == TMode::Append ? SQLITE_OPEN_READWRITE
                                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.c_str(), &Db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const int code = Db ? sqlite3_extended_errcode(Db) : SQLITE_CANTOPEN;
        const std::string message = std::string("cannot open the history file ") + path + ": " +
                                    (Db ? sqlite3_errmsg(Db) : sqlite3_errstr(code));
        Close();
        throw THistoryError(message, code);
    }
    try {
        sqlite3_busy_timeout(Db, 2000);
        // A tray program that lives for months keeps little of the file in memory.
        Exec("PRAGMA cache_size=-512");
        int version = 0;
        {
            TStatement statement(Prepare("PRAGMA user_version"));
            if (sqlite3_step(statement.get()) != SQLITE_ROW)
                Fail("history file");
            version = sqlite3_column_int(statement.get(), 0);
        }
        if (version > kSchemaVersion)
            throw THistoryError("the history file " + path + " was written by a newer version of the program",
                                SQLITE_ERROR);
        if (mode != TMode::ReadWrite) {
            if (version == 0)
                throw THistoryError("the history file " + path + " holds no history", SQLITE_NOTADB);
            // Read through the cache, not a map of the file: a read error on a mapped file (a disk
            // gone, a share away) would end the program with a signal rather than an error.
            return;
        }
        // NORMAL is enough with WAL: a killed program loses nothing committed, a power loss at
        // most the last changes, and the file is never damaged by either.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        if (version == 0) {
            Exec("BEGIN IMMEDIATE;"
                 "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, t INTEGER NOT NULL,"
                 " kind INTEGER NOT NULL, outcome INTEGER, state_index INTEGER, category INTEGER, state TEXT,"
                 " status INTEGER, message TEXT, address TEXT, detail INTEGER);"
                 "CREATE INDEX IF NOT EXISTS events_t ON events(t);"
                 "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER) WITHOUT ROWID;"
                 "PRAGMA user_version=1;"
                 "COMMIT;");
        }
    } catch (...) {
        Close();
        throw;
    }
}

std::string THistoryStore::SetAside(const std::string& stamp) {
    Close();
    const std::string aside = FilePath + ".damaged-" + stamp;
    std::rename(FilePath.c_str(), aside.c_str());
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string from = FilePath + suffix;
        if (suffix == std::string("-shm"))
            std::remove(from.c_str());
        else
            std::rename(from.c_str(), (aside + suffix).c_str());
    }
    return aside;
}

void THistoryStore::SetBusyTimeout(int ms) {
    if (Db)
        sqlite3_busy_timeout(Db, ms);
}

void THistoryStore::Begin() {
    Exec("BEGIN IMMEDIATE");
}

void THistoryStore::Commit() {
    Exec("COMMIT");
}

void THistoryStore::Rollback() noexcept {
    if (Db && !sqlite3_get_autocommit(Db))
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
    // A table made in the transaction went with it.
    QualityTableKnown = false;
}

void THistoryStore::Append(const THistoryEvent& event) {
    const std::string sql = std::string("INSERT INTO events(") + kColumns + ") VALUES(?,?,?,?,?,?,?,?,?,?)";
    TStatement statement(Prepare(sql.c_str()));
    sqlite3_stmt* s = statement.get();
    sqlite3_bind_int64(s, 1, event.TimeMs);
    sqlite3_bind_int(s, 2, static_cast<int>(event.Kind));
    if (event.Kind == THistoryKind::Check) {
        sqlite3_bind_int(s, 3, static_cast<int>(event.Outcome));
        sqlite3_bind_int(s, 4, event.StateIndex);
        sqlite3_bind_int(s, 5, event.Category);
        BindText(s, 6, event.State);
        sqlite3_bind_int(s, 7, event.Status);
        BindText(s, 8, event.Message);
    }
    BindText(s, 9, event.Address);
    sqlite3_bind_int(s, 10, event.Detail);
    if (sqlite3_step(s) != SQLITE_DONE)
        Fail("cannot write the history");
}

void THistoryStore::SetMeta(const char* key, std::int64_t value) {
    TStatement statement(Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)"));
    sqlite3_bind_text(statement.get(), 1, key, -1, SQLITE_STATIC);
    sqlite3_bind_int64(statement.get(), 2, value);
    if (sqlite3_step(statement.get()) != SQLITE_DONE)
        Fail("cannot write the history");
}

std::int64_t THistoryStore::Meta(const char* key) {
    TStatement statement(Prepare("SELECT value FROM meta WHERE key=?"));
    sqlite3_bind_text(statement.get(), 1, key, -1, SQLITE_STATIC);
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_ROW)
        return sqlite3_column_int64(statement.get(), 0);
    if (step != SQLITE_DONE)
        Fail("cannot read the history");
    return 0;
}

void THistoryStore::SetHeartbeat(std::int64_t timeMs) {
    SetMeta("heartbeat", timeMs);
}

std::int64_t THistoryStore::Heartbeat() {
    return Meta("heartbeat");
}

void THistoryStore::SetWriter(const TProcessMark& mark) {
    SetMeta("writer_pid", mark.Pid);
    SetMeta("writer_started", mark.Started);
}

bool THistoryStore::WriterRunning() {
    return ProcessRunning({Meta("writer_pid"), Meta("writer_started")});
}

std::vector<THistoryEvent> THistoryStore::Query(sqlite3_stmt* statement, std::int64_t* firstId,
                                                std::size_t expected) {
    std::vector<THistoryEvent> events;
    events.reserve(expected);
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (firstId && events.empty())
            *firstId = sqlite3_column_int64(statement, 10);
        THistoryEvent& event = events.emplace_back();
        event.TimeMs = sqlite3_column_int64(statement, 0);
        event.Kind = static_cast<THistoryKind>(sqlite3_column_int(statement, 1));
        event.Outcome = static_cast<THistoryOutcome>(sqlite3_column_int(statement, 2));
        event.StateIndex =
            sqlite3_column_type(statement, 3) == SQLITE_NULL ? -1 : sqlite3_column_int(statement, 3);
        event.Category = sqlite3_column_int(statement, 4);
        event.State = ColumnText(statement, 5);
        event.Status = sqlite3_column_int(statement, 6);
        event.Message = ColumnText(statement, 7);
        event.Address = ColumnText(statement, 8);
        event.Detail = sqlite3_column_int(statement, 9);
    }
    if (step != SQLITE_DONE)
        Fail("cannot read the history");
    return events;
}

std::optional<THistoryEvent> THistoryStore::LastEvent() {
    const std::string sql = std::string("SELECT ") + kColumns +
                            " FROM events WHERE NOT (kind = 8 AND detail & 4) ORDER BY id DESC LIMIT 1";
    TStatement statement(Prepare(sql.c_str()));
    auto events = Query(statement.get());
    if (events.empty())
        return std::nullopt;
    return events.front();
}

std::vector<THistoryEvent> THistoryStore::LoadSince(std::int64_t fromMs) {
    return Load(fromMs, std::nullopt);
}

std::vector<THistoryEvent> THistoryStore::LoadBetween(std::int64_t fromMs, std::int64_t toMs) {
    return Load(fromMs, toMs);
}

std::vector<THistoryEvent> THistoryStore::Load(std::int64_t fromMs, std::optional<std::int64_t> toMs) {
    // Rows are read in the order they were written from the first one stamped at or after fromMs
    // (bound, found through the time index: the rows of the span, not the whole file), led by
    // the last state before it and by a command sent since the line was last seen up (a
    // disconnect the user asked for makes the down that follows it no outage).
    std::string sql =
        std::string("WITH bound(id) AS (SELECT coalesce((SELECT min(id) FROM events INDEXED BY events_t "
                    "WHERE t >= ?1),"
                    " (SELECT max(id) + 1 FROM events), 0)),"
                    " lead(id) AS (SELECT max(id) FROM events WHERE kind IN (1,2,3,4,5,6)"
                    " AND id < (SELECT id FROM bound)),"
                    " said(id) AS (SELECT id FROM events WHERE kind = 8 AND id = (SELECT max(id) FROM events"
                    " WHERE id < (SELECT id FROM bound) AND (kind = 8 OR (kind = 6 AND outcome = 0 AND "
                    "category = 2))))"
                    " SELECT ") +
        kColumns +
        ", id FROM events WHERE id >= coalesce(min((SELECT id FROM lead), coalesce((SELECT id FROM said),"
        " (SELECT id FROM lead))), (SELECT id FROM said), (SELECT id FROM bound))";
    // Up to the first row written that is stamped at or after toMs: from there on, a clock set
    // back or not, the rows tell of time at or after toMs. Found in the order written from the
    // bound, over the rows that are read anyway.
    if (toMs)
        sql += " AND id < coalesce((SELECT id FROM events NOT INDEXED WHERE id >= (SELECT id FROM bound)"
               " AND t >= ?2 ORDER BY id LIMIT 1), (SELECT max(id) + 1 FROM events), 0)";
    sql += " ORDER BY id";
    TStatement statement(Prepare(sql.c_str()));
    sqlite3_bind_int64(statement.get(), 1, fromMs);
    if (toMs)
        sqlite3_bind_int64(statement.get(), 2, *toMs);
    std::int64_t firstId = 0;
    std::vector<THistoryEvent> events = Query(statement.get(), &firstId, CountBetween(fromMs, toMs));
    // The internet's state when the span began may have been written long before the line's
    // lead: the last one written since watching last began goes first unless it is read anyway.
    const std::string leadSql =
        std::string("WITH bound(id) AS (SELECT coalesce((SELECT min(id) FROM events INDEXED BY events_t "
                    "WHERE t >= ?1), (SELECT max(id) + 1 FROM events), 0)),"
                    " edge(id) AS (SELECT coalesce(max(id), 0) FROM events WHERE kind IN (1,2,3,4,5)"
                    " AND id < (SELECT id FROM bound)) SELECT ") +
        kColumns +
        ", id FROM events WHERE id = (SELECT max(id) FROM events WHERE kind = 9 AND id < (SELECT id FROM "
        "bound)"
        " AND id > (SELECT id FROM edge))";
    TStatement internet(Prepare(leadSql.c_str()));
    sqlite3_bind_int64(internet.get(), 1, fromMs);
    std::int64_t leadId = 0;
    std::vector<THistoryEvent> lead = Query(internet.get(), &leadId);
    if (!lead.empty() && (events.empty() || leadId < firstId))
        events.insert(events.begin(), lead.front());
    return events;
}

// About how many rows a span holds, from the time index alone: the vectors they are read into
// are made that large at once (growing them a row at a time copied a month's rows many times).
std::size_t THistoryStore::CountBetween(std::int64_t fromMs, std::optional<std::int64_t> toMs) {
    TStatement statement(
        Prepare("SELECT coalesce((SELECT min(id) FROM events INDEXED BY events_t WHERE t >= ?2),"
                " (SELECT max(id) + 1 FROM events), 0) - coalesce((SELECT min(id) FROM events INDEXED BY"
                " events_t WHERE t >= ?1), (SELECT max(id) + 1 FROM events), 0)"));
    sqlite3_bind_int64(statement.get(), 1, fromMs);
    sqlite3_bind_int64(statement.get(), 2, toMs.value_or(std::numeric_limits<std::int64_t>::max()));
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        Fail("cannot read the history");
    constexpr std::int64_t kLeadRows = 4;
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(sqlite3_column_int64(statement.get(), 0) + kLeadRows, 0, 1 << 22));
}

int THistoryStore::RemoveBefore(std::int64_t beforeMs) {
    TStatement statement(Prepare("DELETE FROM events WHERE t < ?"));
    sqlite3_bind_int64(statement.get(), 1, beforeMs);
    if (sqlite3_step(statement.get()) != SQLITE_DONE)
        Fail("cannot write the history");
    const int removed = sqlite3_changes(Db);
    if (HasQualityTable()) {
        TStatement minutes(Prepare("DELETE FROM quality WHERE minute < ?"));
        sqlite3_bind_int64(minutes.get(), 1, MinuteNumber(beforeMs + kMinuteMs - 1));
        if (sqlite3_step(minutes.get()) != SQLITE_DONE)
            Fail("cannot write the history");
    }
    return removed;
}

bool THistoryStore::HasQualityTable() {
    if (QualityTableKnown)
        return true;
    TStatement statement(Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'quality'"));
    const int step = sqlite3_step(statement.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        Fail("cannot read the history");
    QualityTableKnown = step == SQLITE_ROW;
    return QualityTableKnown;
}

void THistoryStore::AppendQuality(const THistoryQuality& row) {
    if (!QualityTableKnown) {
        // Minutes by their number since the epoch: the key is the row's own id, no index beside.
        Exec("CREATE TABLE IF NOT EXISTS quality(minute INTEGER PRIMARY KEY, sent INTEGER NOT NULL,"
             " received INTEGER NOT NULL, min_us INTEGER, median_us INTEGER, p95_us INTEGER, max_us INTEGER,"
             " jitter_us INTEGER)");
        QualityTableKnown = true;
    }
    const std::string sql =
        std::string("INSERT OR REPLACE INTO quality(") + kQualityColumns + ") VALUES(?,?,?,?,?,?,?,?)";
    TStatement statement(Prepare(sql.c_str()));
    sqlite3_stmt* s = statement.get();
    sqlite3_bind_int64(s, 1, MinuteNumber(row.MinuteMs));
    sqlite3_bind_int(s, 2, row.Sent);
    sqlite3_bind_int(s, 3, row.Received);
    for (int i = 0; i < static_cast<int>(kFigures.size()); ++i) {
        // Without an answer there is no round trip to tell.
        if (row.Received > 0)
            sqlite3_bind_int64(s, 4 + i, row.*kFigures[static_cast<std::size_t>(i)]);
        else
            sqlite3_bind_null(s, 4 + i);
    }
    if (sqlite3_step(s) != SQLITE_DONE)
        Fail("cannot write the history");
}

std::vector<THistoryQuality> THistoryStore::LoadQuality(std::int64_t fromMs, std::int64_t toMs) {
    std::vector<THistoryQuality> rows;
    if (!HasQualityTable())
        return rows;
    if (toMs > fromMs)
        rows.reserve(
            static_cast<std::size_t>(std::min<std::int64_t>((toMs - fromMs) / kMinuteMs + 1, 1 << 20)));
    const std::string sql = std::string("SELECT ") + kQualityColumns +
                            " FROM quality WHERE minute >= ? AND minute < ? ORDER BY minute";
    TStatement statement(Prepare(sql.c_str()));
    sqlite3_bind_int64(statement.get(), 1, MinuteNumber(fromMs + kMinuteMs - 1));
    sqlite3_bind_int64(statement.get(), 2, MinuteNumber(toMs + kMinuteMs - 1));
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = statement.get();
        THistoryQuality& row = rows.emplace_back();
        row.MinuteMs = sqlite3_column_int64(s, 0) * kMinuteMs;
        row.Sent = sqlite3_column_int(s, 1);
        row.Received = sqlite3_column_int(s, 2);
        for (int i = 0; i < static_cast<int>(kFigures.size()); ++i)
            row.*kFigures[static_cast<std::size_t>(i)] = sqlite3_column_int64(s, 3 + i);
    }
    if (step != SQLITE_DONE)
        Fail("cannot read the history");
    return rows;
}

std::string THistoryStore::IntegrityCheck() {
    TStatement statement(Prepare("PRAGMA integrity_check"));
    std::string result;
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        result += (result.empty() ? "" : "\n") + ColumnText(statement.get(), 0);
    return result;
}

} // namespace tolvane
