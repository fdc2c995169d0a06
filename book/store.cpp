// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the book: the read-only look that refuses strangers, the schema and its upgrades, and
// the queries that list what the book holds.
#include "book/store.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "book/bookfile.h"
#include "book/enginestore.h"
#include "book/files.h"
#include "book/logbook.h"
#include "book/pagecheck.h"
#include "book/store/sqlite.h"
#include "platform/platform.h"

namespace book {

namespace {

// The steps from each schema version to the next: kUpgrades[v] takes a book from version v to
// v + 1. Version 0 is the empty file. A step runs inside the upgrade's one transaction.
//
// records: one row per distinct 32-byte record and logger. The key starts with (logger, time),
// so the export of one trip reads only its records; WITHOUT ROWID keeps one copy of each row.
// images: each download image once, found by its SHA-256; `compression` leaves room for packing
// images later ("none": `data` is the image itself).
//
// Version 2, the logbook: flights holds one row per flight (a trip of one logger's records) with
// its figures, recomputed from the records whenever they or the logger's settings change, so that
// listing flights never reads records. Take-off and landing keep their position beside the text
// of their place, so that importing places renames them without reading records either. places:
// the imported airfields and places.
//
// Version 3, downloads that can be taken out: download numbers come from AUTOINCREMENT, so a
// removed download's number is never given again and a repeated `downloads remove N` can never
// take a later download. SQLite cannot add AUTOINCREMENT to a table, so the table is made anew.
//
// Version 4, the engine: its tables, described with kEngineSchema in enginestore.cpp.
//
// Version 5, flights a pilot signs: a trip is cut into legs at engine stops, so flights is made
// again with one row per flight, ground run or drive (`kind`), its key and its day and night
// figures, and computed anew from the records in the same transaction. notes: what the pilot
// wrote about a flight, kept apart under the flight's key (logger and take-off time) so that no
// recompute loses it. hand_flights: flights entered without a logger. pilots: what the currency
// rules ask of a pilot. settings: the book's own choices (name, value), such as the currency rules
// in use. loggers gain the pilot, class, registration and tailwheel that flights inherit; places
// their elevation, the ground level of take-offs and touchdowns.
//
// Version 6, books that join: every download carries `uid`, 128 random bits as 32 lowercase hex
// digits, made when the download is first added and kept by `kvbook copy`, so that copying a
// book into another twice adds its downloads once. Kept downloads get theirs here. A column added
// to a table cannot be NOT NULL without a constant default, and making the table anew would lose
// AUTOINCREMENT's memory of removed numbers: a trigger refuses a download without its id.
//
// Version 7, notes that say who wrote them: `author`, the login name of whoever last changed the
// note's fields (on a server, the login role). Kept notes were written by nobody known: NULL.
const std::array<const char*, 7> kUpgrades = {

    R"(CREATE TABLE loggers (
           id INTEGER PRIMARY KEY,
           device_id TEXT NOT NULL UNIQUE,
           name TEXT,
           kind TEXT NOT NULL DEFAULT 'aircraft' CHECK (kind IN ('aircraft', 'vehicle')),
           takeoff_speed_kmh REAL NOT NULL DEFAULT 40,
           hardware TEXT,
           software TEXT,
           battery INTEGER,
           running_time_s INTEGER);
       CREATE TABLE images (
           id INTEGER PRIMARY KEY,
           sha256 TEXT NOT NULL UNIQUE,
           size INTEGER NOT NULL,
           compression TEXT NOT NULL DEFAULT 'none',
           data BLOB NOT NULL);
       CREATE TABLE downloads (
           number INTEGER PRIMARY KEY,
           added TEXT NOT NULL,
           logger INTEGER NOT NULL REFERENCES loggers(id),
           source TEXT NOT NULL,
           records INTEGER NOT NULL,
           new_records INTEGER NOT NULL,
           image INTEGER NOT NULL REFERENCES images(id),
           hardware TEXT,
           software TEXT,
           battery INTEGER,
           running_time_s INTEGER);
       CREATE TABLE records (
           logger INTEGER NOT NULL REFERENCES loggers(id),
           time INTEGER NOT NULL,
           bytes BLOB NOT NULL,
           PRIMARY KEY (logger, time, bytes)) WITHOUT ROWID;)",
    R"(CREATE TABLE flights (
           id INTEGER PRIMARY KEY,
           logger INTEGER NOT NULL REFERENCES loggers(id),
           start_time INTEGER NOT NULL,
           end_time INTEGER NOT NULL,
           engine_start INTEGER,
           engine_stop INTEGER,
           engine_time_s INTEGER NOT NULL,
           takeoff INTEGER,
           takeoff_lat REAL,
           takeoff_lon REAL,
           takeoff_place TEXT,
           landing INTEGER,
           landing_lat REAL,
           landing_lon REAL,
           landing_place TEXT,
           landing_seen INTEGER NOT NULL,
           landings INTEGER NOT NULL,
           air_time_s INTEGER NOT NULL,
           distance_m REAL NOT NULL,
           max_altitude_m INTEGER NOT NULL,
           max_speed_kmh REAL NOT NULL,
           fuel_used_pct INTEGER NOT NULL);
       CREATE INDEX flights_by_logger ON flights (logger, start_time);
       CREATE INDEX flights_by_start ON flights (start_time);
       CREATE TABLE places (
           id INTEGER PRIMARY KEY,
           name TEXT NOT NULL,
           ident TEXT NOT NULL DEFAULT '',
           lat REAL NOT NULL,
           lon REAL NOT NULL,
           UNIQUE (name, ident));)",
    R"(CREATE TABLE downloads_v3 (
           number INTEGER PRIMARY KEY AUTOINCREMENT,
           added TEXT NOT NULL,
           logger INTEGER NOT NULL REFERENCES loggers(id),
           source TEXT NOT NULL,
           records INTEGER NOT NULL,
           new_records INTEGER NOT NULL,
           image INTEGER NOT NULL REFERENCES images(id),
           hardware TEXT,
           software TEXT,
           battery INTEGER,
           running_time_s INTEGER);
       INSERT INTO downloads_v3 SELECT * FROM downloads;
       DROP TABLE downloads;
       ALTER TABLE downloads_v3 RENAME TO downloads;)",
    kEngineSchema,
    R"(ALTER TABLE loggers ADD COLUMN pilot TEXT;
       ALTER TABLE loggers ADD COLUMN class TEXT;
       ALTER TABLE loggers ADD COLUMN registration TEXT;
       ALTER TABLE loggers ADD COLUMN tailwheel INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE places ADD COLUMN elevation_ft REAL;
       DROP TABLE flights;
       CREATE TABLE flights (
           id INTEGER PRIMARY KEY,
           logger INTEGER NOT NULL REFERENCES loggers(id),
           kind TEXT NOT NULL CHECK (kind IN ('flight', 'ground', 'drive')),
           flight_key TEXT NOT NULL,
           start_time INTEGER NOT NULL,
           end_time INTEGER NOT NULL,
           first_movement INTEGER,
           final_rest INTEGER,
           flight_time_s INTEGER NOT NULL,
           engine_start INTEGER,
           engine_stop INTEGER,
           engine_time_s INTEGER NOT NULL,
           takeoff INTEGER,
           takeoff_lat REAL,
           takeoff_lon REAL,
           takeoff_place TEXT,
           landing INTEGER,
           landing_lat REAL,
           landing_lon REAL,
           landing_place TEXT,
           landing_seen INTEGER NOT NULL,
           takeoffs INTEGER NOT NULL,
           landings INTEGER NOT NULL,
           full_stop_landings INTEGER NOT NULL,
           touch_and_goes INTEGER NOT NULL,
           takeoffs_day INTEGER NOT NULL,
           takeoffs_night INTEGER NOT NULL,
           landings_day INTEGER NOT NULL,
           landings_night INTEGER NOT NULL,
           full_stop_landings_day INTEGER NOT NULL,
           full_stop_landings_night INTEGER NOT NULL,
           night_time_s INTEGER NOT NULL,
           takeoffs_currency_night INTEGER NOT NULL,
           full_stop_landings_currency_night INTEGER NOT NULL,
           air_time_s INTEGER NOT NULL,
           distance_m REAL NOT NULL,
           max_altitude_m INTEGER NOT NULL,
           max_speed_kmh REAL NOT NULL,
           fuel_used_pct INTEGER NOT NULL);
       CREATE INDEX flights_by_logger ON flights (logger, start_time);
       CREATE INDEX flights_by_start ON flights (start_time);
       CREATE TABLE notes (
           key TEXT PRIMARY KEY,
           device TEXT NOT NULL,
           time INTEGER NOT NULL,
           pilot TEXT,
           role TEXT CHECK (role IN ('pic', 'dual', 'solo', 'instructor', 'passenger')),
           flying INTEGER,
           passengers INTEGER,
           remarks TEXT);
       CREATE INDEX notes_by_time ON notes (device, time);
       CREATE TABLE hand_flights (
           key TEXT PRIMARY KEY,
           aircraft TEXT NOT NULL,
           class TEXT,
           tailwheel INTEGER NOT NULL DEFAULT 0,
           from_place TEXT NOT NULL,
           to_place TEXT NOT NULL,
           off_time INTEGER NOT NULL,
           on_time INTEGER NOT NULL,
           landings INTEGER NOT NULL,
           night_landings INTEGER NOT NULL);
       CREATE TABLE pilots (
           name TEXT PRIMARY KEY,
           instrument_rating INTEGER NOT NULL DEFAULT 0,
           medical_expiry TEXT,
           licence_expiry TEXT,
           sep_expiry TEXT,
           forward_hours REAL,
           forward_landings INTEGER,
           forward_date TEXT);
       CREATE TABLE settings (
           name TEXT PRIMARY KEY,
           value TEXT NOT NULL);)",
    R"(ALTER TABLE downloads ADD COLUMN uid TEXT;
       UPDATE downloads SET uid = lower(hex(randomblob(16)));
       CREATE UNIQUE INDEX downloads_by_uid ON downloads (uid);
       CREATE TRIGGER downloads_have_uid BEFORE INSERT ON downloads WHEN NEW.uid IS NULL
       BEGIN SELECT RAISE(ABORT, 'a download needs its uid'); END;)",
    "ALTER TABLE notes ADD COLUMN author TEXT;",
};
static_assert(std::tuple_size_v<decltype(kUpgrades)> == kSchemaVersion);

// Each table with the version that made it.
struct Table {
    const char* name;
    std::int64_t since;
};
constexpr std::array<Table, 17> kTables = {{{"loggers", 1},
                                            {"images", 1},
                                            {"downloads", 1},
                                            {"records", 1},
                                            {"flights", 2},
                                            {"places", 2},
                                            {"logger_engine", 4},
                                            {"engine_limits", 4},
                                            {"flight_engine", 4},
                                            {"exceedances", 4},
                                            {"meter_readings", 4},
                                            {"maintenance_items", 4},
                                            {"maintenance_done", 4},
                                            {"notes", 5},
                                            {"hand_flights", 5},
                                            {"pilots", 5},
                                            {"settings", 5}}};

} // namespace

const char* schemaStep(std::int64_t from) {
    return kUpgrades.at(static_cast<std::size_t>(from));
}

std::vector<const char*> bookTables(std::int64_t version) {
    std::vector<const char*> names;
    for (const Table& table : kTables)
        if (version >= table.since) names.push_back(table.name);
    return names;
}

namespace {

std::string untouched(const std::string& path, const std::string& why) {
    return path + " " + why + "; it was left untouched";
}

} // namespace

// As SQLite advises for database files that may be hostile: no writes to its own structures by
// SQL, every cell's size checked as it is read, no memory mapping (a damaged file would fault),
// no functions run from the schema.
void guardAgainstHostileFile(SqliteDatabase& db) {
    db.check(sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr));
    db.check(sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr));
    db.exec("PRAGMA cell_size_check = ON; PRAGMA mmap_size = 0");
}

namespace {

constexpr int kBusyPauseMs = 10;

bool waitedEnough(const BusyWait& busy) {
    return std::chrono::steady_clock::now() - busy.start >=
           std::chrono::milliseconds(kBusyTimeoutMs);
}

// SQLite's busy handler: a new wait starts its clock at the first attempt, unless an outer wait
// holds it; waiting ends when that clock passes the limit.
int onBusy(void* state, int attempts) {
    BusyWait& busy = *static_cast<BusyWait*>(state);
    if (attempts == 0 && !busy.fixed) busy.start = std::chrono::steady_clock::now();
    if (waitedEnough(busy)) return 0;
    platform::sleepMicroseconds(kBusyPauseMs * 1000);
    return 1;
}

// Makes `db` wait for a busy book through `wait` (which must outlive `db`) up to kBusyTimeoutMs.
void waitWhileBusy(SqliteDatabase& db, BusyWait& wait) {
    sqlite3_busy_handler(db.handle(), onBusy, &wait);
}

// A connection of its own to a book file for a look at it: guarded against a hostile file, and
// waiting while another program holds the book (the wait lives as long as the connection).
struct LookingConnection {
    BusyWait busy;
    SqliteDatabase db;
    LookingConnection(const std::string& name, int flags) : db(name, flags) {
        guardAgainstHostileFile(db);
        waitWhileBusy(db, busy);
    }
};

// A hot journal beside the book, which a read-only connection cannot roll back.
struct CutCommit : BookError {
    using BookError::BookError;
};

// What the read-only look found: Unchecked, a book whose pages are to be checked beside the
// command (Pages::Aside).
enum class Found { Empty, Book, Unchecked };

// How far the look goes: a command that writes (or must upgrade the book) first checks every
// page; one that only reads relies on SQLite's checks of each cell it reads, as a quick check
// of a book of years of records costs more than the command itself.
// Aside: a command that reads before it writes has the pages of a book of this version checked
// on a second connection while it reads (see checkPagesOf); any other book is checked at once.
enum class Pages { Check, Trust, Aside };

// The quick check: a BookError when a page is damaged.
void checkPages(SqliteDatabase& db, const std::string& path) {
    Statement quick(db, "PRAGMA quick_check");
    if (quick.step() && quick.text(0) != "ok")
        throw BookError(untouched(path, "is damaged (" + quick.text(0) + "); see kvbook check"));
}

// Whether the book is in the write-ahead log. (Asked on its own, the journal mode is a statement
// that may write, which would wait for a check beside the command: see beforeFirstWrite.)
bool inWriteAheadLog(SqliteDatabase& db) {
    Statement mode(db, "PRAGMA journal_mode");
    return mode.step() && mode.text(0) == "wal";
}

// What the look says of a failure of SQLite; any other failure is thrown as it is.
[[noreturn]] void refuse(const std::string& path, const SqliteError& error);

// Looks at an existing file without writing to it: is it empty, a book of ours in a version we
// read, or something to refuse?
Found look(const std::string& path, bool immutable, Pages pages) {
    try {
        LookingConnection connection(immutable ? immutableUri(path) : path,
                                     immutable ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                                               : SQLITE_OPEN_READONLY);
        SqliteDatabase& db = connection.db;
        // The quick check reads every page once, and a cache that keeps them all only costs
        // memory to be mapped in, which took longer than the check itself. (Set after the wait
        // for a busy book: the setting reads the schema.)
        db.exec("PRAGMA cache_size = 16");
        // One read transaction: every answer from the same state of a book that another kvbook
        // may be making or changing right now.
        db.exec("BEGIN");
        const std::int64_t objects = db.integer("SELECT count(*) FROM sqlite_schema");
        const std::int64_t application = db.integer("PRAGMA application_id");
        const std::int64_t version = db.integer("PRAGMA user_version");
        // An empty database: what a first run killed before its first commit leaves.
        if (objects == 0 && application == 0 && version == 0 && !immutable) return Found::Empty;
        // A book from elsewhere (copied, mailed, restored) may be damaged or made to harm: its
        // pages are checked before kvbook writes to it, upgrades it or copies from it.
        // Left aside only where opening writes nothing: the book is of this version and in the
        // write-ahead log already.
        const bool aside = application == kApplicationId && pages == Pages::Aside &&
                           version == kSchemaVersion && !immutable && inWriteAheadLog(db);
        if (application == kApplicationId && (pages != Pages::Trust || version < kSchemaVersion) &&
            !aside)
            checkPages(db, path);
        if (application != kApplicationId)
            throw BookError(untouched(path, "is not a book of kvbook (an SQLite database of "
                                            "another program)"));
        if (version > kSchemaVersion)
            throw BookError(untouched(
                path, "was made by a newer kvbook (book version " + std::to_string(version) +
                          ", this kvbook reads "
                          "up to " +
                          std::to_string(kSchemaVersion) + "); use that kvbook"));
        if (immutable && version < kSchemaVersion)
            throw BookError("the book " + path + " was made by an older kvbook (book version " +
                            std::to_string(version) +
                            ") and cannot be brought up to date where it cannot be written; copy "
                            "it to a folder that can be written");
        for (const Table& table : kTables) {
            Statement query(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND "
                                "name = ?");
            query.bind(1, std::string_view(table.name));
            if (version >= table.since && (!query.step() || query.integer(0) != 1)) {
                // Said after a damaged page, as the check at once would.
                if (aside) checkPages(db, path);
                throw BookError(untouched(path, std::string("is damaged (its table ") + table.name +
                                                    " is missing)"));
            }
        }
        return aside ? Found::Unchecked : Found::Book;
    } catch (const SqliteError& error) {
        refuse(path, error);
    }
}

void refuse(const std::string& path, const SqliteError& error) {
    if (error.primary() == SQLITE_NOTADB)
        throw BookError(untouched(path, "is not a book of kvbook (not an SQLite database)"));
    if (error.primary() == SQLITE_CORRUPT)
        throw BookError(untouched(path, std::string("is damaged (") + error.what() + ")"));
    if (error.primary() == SQLITE_CANTOPEN)
        throw BookError("cannot open the book " + path + ": " + error.what());
    if (error.code() == SQLITE_READONLY_ROLLBACK)
        throw CutCommit("the book " + path + " holds a commit that was cut off (its " + path +
                        "-journal) and cannot be rolled back here: " + error.what() +
                        "; copy the book with its -journal to a folder that can be written");
    throw error;
}

// The check that look() leaves aside, on a connection of its own: throws what look() would have
// thrown for it, and a BookError naming the book for any other failure, as the opening tells it.
void checkPagesOf(const std::string& path) {
    try {
        try {
            LookingConnection connection(path, SQLITE_OPEN_READONLY);
            SqliteDatabase& db = connection.db;
            db.exec("PRAGMA cache_size = 16");
            db.exec("BEGIN");
            checkPages(db, path);
        } catch (const SqliteError& error) {
            refuse(path, error);
        }
    } catch (const SqliteError& error) {
        throw BookError("the book " + path + ": " + error.what());
    }
}

// A run killed inside a commit under the rollback journal (a new book's first commit) leaves a
// hot journal that only a connection that may write can roll back: SQLite does so at its first
// read.
void rollBackCutCommit(const std::string& path) {
    try {
        LookingConnection connection(path, SQLITE_OPEN_READWRITE);
        connection.db.integer("SELECT count(*) FROM sqlite_schema");
    } catch (const SqliteError&) {
        // The look that follows names what is wrong.
    }
}

Found lookAndRollBack(const std::string& path, Pages pages) {
    try {
        return look(path, false, pages);
    } catch (const CutCommit&) {
        rollBackCutCommit(path);
    }
    return look(path, false, pages);
}

// A look at a book in WAL mode makes its -wal and -shm; a file refused is left as it was found,
// without them.
Found inspect(const std::string& path, Pages pages) {
    const LogFiles before = logFilesBeside(path);
    try {
        return lookAndRollBack(path, pages);
    } catch (const BookError&) {
        removeLogFilesMade(path, before);
        throw;
    }
}

// Brings the book to kSchemaVersion in one transaction. Checked again under the write lock: a
// second kvbook may have made the book since the look.
void upgrade(SqliteDatabase& db, const std::string& path) {
    Transaction transaction(db);
    const std::int64_t version = db.integer("PRAGMA user_version");
    if (version == kSchemaVersion) return;
    if (version > kSchemaVersion) throw BookError(untouched(path, "was made by a newer kvbook"));
    if (version == 0) {
        if (db.integer("SELECT count(*) FROM sqlite_schema") != 0)
            throw BookError(untouched(path, "is not a book of kvbook"));
        db.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    }
    for (std::int64_t step = version; step < kSchemaVersion; ++step)
        db.exec(kUpgrades[static_cast<std::size_t>(step)]);
    // A book of version 1 holds records but no flights yet, one of version 2 flights by the
    // rules before legs; any upgrade may change how flights are kept: the logbook of every
    // logger is computed anew inside the same transaction, so the upgraded book is whole or not
    // upgraded. Notes live apart and stay as they are.
    if (version >= 1) recomputeAllFlights(db);
    db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    transaction.commit();
}

// Runs `step` again while SQLite answers SQLITE_BUSY at once, up to the busy time-out: a change
// of journal mode, and a first write after another connection's, do not wait by themselves
// (waiting there could deadlock two connections).
template <class Step> void retryWhileBusy(BusyWait& busy, Step step) {
    busy.start = std::chrono::steady_clock::now();
    busy.fixed = true;
    for (;;) {
        try {
            step();
            busy.fixed = false;
            return;
        } catch (const SqliteError& error) {
            if (error.primary() != SQLITE_BUSY || waitedEnough(busy)) {
                busy.fixed = false;
                throw;
            }
        }
        platform::sleepMicroseconds(kBusyPauseMs * 1000);
    }
}

// WAL: readers never wait for the writer, and a commit is one append to the log.
void useWriteAheadLog(SqliteDatabase& db) {
    std::string mode;
    {
        Statement current(db, "PRAGMA journal_mode");
        if (current.step()) mode = current.text(0);
    }
    if (mode == "wal") return;
    Statement wal(db, "PRAGMA journal_mode = WAL");
    if (!wal.step() || wal.text(0) != "wal")
        throw SqliteError(SQLITE_BUSY, "the book cannot use a write-ahead log yet");
}

} // namespace

void lookAtImmutableBook(const std::string& path) {
    look(path, true, Pages::Trust);
}

std::unique_ptr<Book> Book::open(const std::string& path, Access access) {
    if (isServerBook(path)) return openServerBook(path);
    if (const auto [error, file] = whyNotWritable(path); error != 0) {
        if (access == Access::Read || access == Access::ReadAll) return openReadOnly(path);
        throw BookError("cannot write the book " + path + ": " + file + ": " +
                        platform::errorText(error));
    }
    if (const int error = makePrivateFolders(path); error != 0)
        throw BookError("cannot make the folder of the book " + path + ": " +
                        platform::errorText(error));
    auto book = std::make_unique<Book>(path, nullptr);
#ifndef _WIN32
    // (On Windows a new book is made in place: its path is UTF-8, as SQLite takes it, which the C
    // runtime's functions that make and rename a temporary do not take.)
    std::error_code unknown;
    if (access == Access::WriteAfterReads && !std::filesystem::exists(path, unknown) && !unknown) {
        book->makeAside();
        return book;
    }
#endif
    if (const int error = createPrivateFile(path); error != 0)
        throw BookError("cannot create the book " + path + ": " + platform::errorText(error));
    book->connect(access);
    return book;
}

void Book::connect(Access access, bool made) {
    const std::string& path = path_;
    const LogFiles before = logFilesBeside(path);
    const Found found = made ? Found::Book
                             : inspect(path, access == Access::Read              ? Pages::Trust
                                             : access == Access::WriteAfterReads ? Pages::Aside
                                                                                 : Pages::Check);
    auto connection = std::make_unique<SqliteDatabase>(path, SQLITE_OPEN_READWRITE);
    SqliteDatabase& db = *connection;
    db_ = std::move(connection);
    if (found == Found::Unchecked) {
        check_ = std::make_shared<PageCheck>([path] { checkPagesOf(path); });
        file_ = &db;
        walBefore_ = before.wal;
        shmBefore_ = before.shm;
        db.beforeFirstWrite([check = check_] { check->wait(); });
    }
    try {
        guardAgainstHostileFile(db);
        waitWhileBusy(db, busy_);
        // FULL: a commit is on the disk before kvbook says that the download was added.
        db.exec("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON");
        // A new book is in the write-ahead log before it gets its schema, and the schema's commit
        // is not synced by itself: the next sync of the log (the first import's commit, or the
        // checkpoint when the run closes the book) puts it on the disk. So the schema costs no
        // sync, where under the rollback journal it cost four. A crash before then leaves the
        // book empty or with its whole schema (the log replays whole transactions only), and
        // the next run opens either. The switch to the log itself writes the empty file's first
        // page under a rollback journal that holds no page, only the file's size (none): FULL
        // would sync that journal twice, the second time for pages it does not have.
        const bool fresh = found == Found::Empty;
        if (fresh) {
            db.exec("PRAGMA synchronous = NORMAL");
            retryWhileBusy(busy_, [&] { useWriteAheadLog(db); });
        }
        retryWhileBusy(busy_, [&] {
            if (fresh || db.integer("PRAGMA user_version") != kSchemaVersion) upgrade(db, path);
        });
        if (fresh) db.exec("PRAGMA synchronous = FULL");
        // The look found a book whose pages are checked beside the command in the log already.
        if (found != Found::Unchecked) retryWhileBusy(busy_, [&] { useWriteAheadLog(db); });
    } catch (const SqliteError& error) {
        // A damaged page is told first, as the check at once would have told it.
        pagesChecked();
        throw BookError(describe(error));
    }
}

void Book::makeAside() {
    // A temporary of an earlier run that was killed before its book was in place.
    (void)platform::removeStaleTemporaries(std::filesystem::path(path_).parent_path().string());
    aside_ = std::make_unique<platform::SafeFile>();
    std::FILE* stream = aside_->open(path_, 0600);
    if (stream == nullptr) {
        const int error = errno;
        aside_.reset();
        throw BookError("cannot create the book " + path_ + ": " + platform::errorText(error));
    }
    // SQLite writes the file through a handle of its own; the SafeFile keeps its own to sync it.
    (void)std::fclose(aside_->handOver());
    try {
        auto connection =
            std::make_unique<SqliteDatabase>(aside_->temporaryPath(), SQLITE_OPEN_READWRITE);
        SqliteDatabase& db = *connection;
        db_ = std::move(connection);
        guardAgainstHostileFile(db);
        // Nobody else opens the file, and it counts only once whole and in place: a journal in
        // memory lets a statement be rolled back, and settle() syncs the file once.
        db.exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; PRAGMA foreign_keys = ON");
        upgrade(db, path_);
    } catch (const SqliteError& error) {
        throw BookError(describe(error));
    }
}

bool Book::settle() {
    if (!aside_) return true;
    try {
        // In the log from the first run that opens it, as every book is.
        Statement wal(*db_, "PRAGMA journal_mode = WAL");
        if (!wal.step() || wal.text(0) != "wal")
            throw BookError("cannot write the book " + path_ + ": it cannot use a write-ahead log");
    } catch (const SqliteError& error) {
        throw BookError(describe(error));
    }
    db_.reset();
    const int error = aside_->commitNew();
    aside_.reset();
    if (error == EEXIST) {
        connect(Access::WriteAfterReads);
        return false;
    }
    if (error != 0)
        throw BookError("cannot write the book " + path_ + ": " + platform::errorText(error));
    connect(Access::Write, true);
    return true;
}

Book::~Book() {
    if (aside_) {
        // Closed before its file goes.
        db_.reset();
        aside_.reset();
        return;
    }
    if (!check_ || !check_->failed()) return;
    // Refused as the look refuses: nothing was written, and closing must not checkpoint a log
    // that was there into the damaged file.
    sqlite3_db_config(file_->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    db_.reset();
    removeLogFilesMade(path_, {walBefore_, shmBefore_});
}

void Book::pagesChecked() {
    if (check_) check_->wait();
}

std::unique_ptr<Book> Book::openToRead(const std::string& path) {
    if (isServerBook(path)) return openServerBook(path);
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) throw BookError("there is no book " + path);
    inspect(path, Pages::Check);
    auto connection = std::make_unique<SqliteDatabase>(path, SQLITE_OPEN_READONLY);
    SqliteDatabase& db = *connection;
    auto book = std::make_unique<Book>(path, std::move(connection));
    try {
        guardAgainstHostileFile(db);
        waitWhileBusy(db, book->busy_);
        const std::int64_t version = db.integer("PRAGMA user_version");
        if (version != kSchemaVersion)
            throw BookError("the book " + path + " is of an older kvbook (book version " +
                            std::to_string(version) +
                            "); open it once with this kvbook to upgrade it (e.g. kvbook --book " +
                            path + " check)");
    } catch (const SqliteError& error) {
        throw BookError(book->describe(error));
    }
    return book;
}

std::vector<std::string> Book::loggers() {
    std::vector<std::string> ids;
    Statement query(*db_, "SELECT device_id FROM loggers ORDER BY id");
    while (query.step())
        ids.push_back(query.text(0));
    return ids;
}

std::vector<DownloadRow> Book::downloads() {
    std::vector<DownloadRow> rows;
    // images.sha256 comes before the image data in its row: listing never reads an image.
    Statement query(*db_, "SELECT d.number, d.added, l.device_id, d.source, d.records, "
                          "d.new_records, i.sha256 FROM downloads d "
                          "JOIN loggers l ON l.id = d.logger JOIN images i ON i.id = d.image "
                          "ORDER BY d.number");
    while (query.step())
        rows.push_back({query.integer(0), query.text(1), query.text(2), query.text(3),
                        query.integer(4), query.integer(5), query.text(6)});
    return rows;
}

std::optional<std::vector<std::uint8_t>> Book::image(std::int64_t number) {
    Statement query(*db_, "SELECT i.data FROM downloads d JOIN images i ON i.id = d.image "
                          "WHERE d.number = ?");
    query.bind(1, number);
    if (!query.step()) return std::nullopt;
    const std::span<const std::uint8_t> data = query.blob(0);
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

std::int64_t Book::recordCount() {
    return db_->integer("SELECT count(*) FROM records");
}

std::string Book::describe(const StoreError& error) const {
    switch (error.kind()) {
    case StoreError::Kind::Busy:
        if (db_ && db_->onServer())
            return "the book " + path_ + " is in use by another program: " + error.what();
        return "the book " + path_ + " is in use by another program (waited " +
               std::to_string(kBusyTimeoutMs / 1000) + " s): " + error.what();
    case StoreError::Kind::Damaged:
        return "the book " + path_ + " is damaged (" + error.what() + "); see kvbook check";
    case StoreError::Kind::Refused:
        return "the book " + path_ + " refused this: " + error.what();
    case StoreError::Kind::Lost:
        return "the book " + path_ + " is out of reach: " + std::string(error.what());
    default:
        return "the book " + path_ + ": " + error.what();
    }
}

} // namespace book
