// SPDX-License-Identifier: GPL-2.0-or-later
// The book: one SQLite file holding every logger, every download image once by its SHA-256, one
// row per download or import, and every point record once per logger.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "book/store/database.h"
#include "platform/safefile.h"

namespace book {

// The schema this kvbook writes and reads (PRAGMA user_version). A newer book is refused; an
// older one is upgraded in one transaction by the steps in store.cpp.
inline constexpr std::int64_t kSchemaVersion = 7;
// PRAGMA application_id of every book: "KVBK".
inline constexpr std::int64_t kApplicationId = 0x4B56424B;
// How long a command waits for another kvbook that holds the book before giving up, in real
// time however long each attempt blocks.
inline constexpr int kBusyTimeoutMs = 5000;

// Where one wait for a busy book started; `fixed` while an outer wait (the opening's retries)
// counts for every attempt inside it.
struct BusyWait {
    std::chrono::steady_clock::time_point start{};
    bool fixed = false;
};
// The logger of records whose logger nobody named.
inline constexpr const char* kUnknownLogger = "unknown";

// A book that cannot be opened or used, with a message for the user that names the file.
class BookError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the logger's card says at a sync. Empty or absent fields are stored as NULL.
struct Card {
    std::string deviceId; // "4B:56:02:1F:3A"
    std::string hardware;
    std::string software;
    std::optional<std::int64_t> battery;            // as the logger reports it
    std::optional<std::int64_t> runningTimeSeconds; // the logger's total running time
};

// One row of `kvbook downloads`.
struct DownloadRow {
    std::int64_t number = 0;
    std::string added; // ISO 8601 UTC with Z
    std::string device;
    std::string source; // "logger" or the path as given
    std::int64_t records = 0;
    std::int64_t newRecords = 0;
    std::string sha256;
};

// What a command does with the book: writes it, reads what it asks for, or reads every page
// (a backup), which checks the pages first as a write does. WriteAfterReads: writes it after
// reading what it needs (an import comparing its records), with the pages checked on a second
// connection meanwhile; see Book::pagesChecked.
enum class Access { Write, Read, ReadAll, WriteAfterReads };

class PageCheck;
class SqliteDatabase;

class Book {
  public:
    // Opens the book at `path`, making it (and its folders, owner-only) when missing. An existing
    // file is first looked at read-only; a file that is not a book, a damaged book and a book of
    // a newer kvbook are refused with BookError and left untouched. A book that cannot be written
    // (read-only media, a read-only folder) is opened read-only for Access::Read, and refused
    // with BookError naming the file and the reason for Access::Write. A postgresql:// or
    // postgres:// URI opens the book in that server's database instead (see openServerBook).
    static std::unique_ptr<Book> open(const std::string& path, Access access = Access::Write);
    // Opens the existing book at `path` to read only: nothing is made, upgraded or written. A
    // book of an older kvbook is refused too (reading it needs the upgrade, which writes).
    static std::unique_ptr<Book> openToRead(const std::string& path);
    // A book on an open connection; `path` is what messages call it.
    Book(std::string path, std::unique_ptr<Database> db)
        : path_(std::move(path)), db_(std::move(db)) {}
    // A book whose check of its pages failed is closed without a checkpoint and left as it was
    // found, without the log files that opening it made.
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // A book that Access::WriteAfterReads finds missing (a first import; POSIX) is made aside,
    // under a temporary name beside its place that nobody else opens, without a journal or a sync
    // of its own, and put in place whole by settle(): the one sync of its file and of its folder,
    // where the log would have cost eight and a checkpoint. Returns true once the book is in place
    // (at once for any other book). Returns false when another program made a book of that name
    // meanwhile: what was written aside is gone, and this Book is then that book, opened as
    // Access::WriteAfterReads opens it, for the caller to write its changes again. A failure is
    // a BookError; a book made aside and never settled is removed with its Book.
    bool settle();

    // Waits for the check of the pages of a book opened with Access::WriteAfterReads, and throws
    // its BookError when it failed (the same as Access::Write would have thrown at the opening).
    // The first write waits for it by itself; a command calls this before it tells the user
    // anything. Nothing to wait for with any other access.
    void pagesChecked();

    // The file's path, or the server book's URI (which never holds a password).
    const std::string& path() const { return path_; }
    Database& db() { return *db_; }

    // The device IDs of the book's loggers, in the order they were added.
    std::vector<std::string> loggers();
    // Every download, oldest first.
    std::vector<DownloadRow> downloads();
    // Download `number`'s image, or nothing when there is no such download.
    std::optional<std::vector<std::uint8_t>> image(std::int64_t number);
    // The number of stored records of all loggers.
    std::int64_t recordCount();

    // Wraps a failure of the store during a command into a message for the user that names the
    // book: busy (another kvbook holds it), damaged, refused, or the library's own text.
    std::string describe(const StoreError& error) const;

  private:
    static std::unique_ptr<Book> openReadOnly(const std::string& path);
    // Opens the book file at path_ for `access` (see open); `made`: a book this run has just put
    // in place, which needs no look at it.
    void connect(Access access, bool made = false);
    // The missing book made aside (see settle).
    void makeAside();
    std::string path_;
    std::unique_ptr<Database> db_;
    BusyWait busy_;
    // The check beside the command (Access::WriteAfterReads), the book's connection as a file,
    // and whether its -wal and -shm were there before the opening.
    std::shared_ptr<PageCheck> check_;
    SqliteDatabase* file_ = nullptr;
    bool walBefore_ = false;
    bool shmBefore_ = false;
    // The book made aside while it is not in place.
    std::unique_ptr<platform::SafeFile> aside_;
};

// The SQL that takes a book from schema version `from` to `from + 1`, as a book file writes it.
const char* schemaStep(std::int64_t from);
// The tables of a book of `version`.
std::vector<const char*> bookTables(std::int64_t version);

// True when `book` names a server's book (a postgresql:// or postgres:// URI), not a file.
bool isServerBook(const std::string& book);
// Opens the book in the PostgreSQL database of `uri`, making its tables when the database is
// empty; BookError with one line when it cannot (see store/pgbook.cpp).
std::unique_ptr<Book> openServerBook(const std::string& uri);

} // namespace book
