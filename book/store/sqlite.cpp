// SPDX-License-Identifier: GPL-2.0-or-later
// The SQLite store: result codes become SqliteError with the connection's own message.
#include "book/store/sqlite.h"

#include <limits>

namespace book {

namespace {

[[noreturn]] void fail(sqlite3* db, int code) {
    if (db != nullptr && sqlite3_errcode(db) == (code & 0xFF))
        throw SqliteError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    throw SqliteError(code, sqlite3_errstr(code));
}

int length(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw SqliteError(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG));
    return static_cast<int>(size);
}

class SqliteStatement final : public StatementImpl {
  public:
    SqliteStatement(SqliteDatabase& db, const char* sql) : db_(db) {
        db_.check(sqlite3_prepare_v2(db_.handle(), sql, -1, &statement_, nullptr));
    }
    ~SqliteStatement() override { sqlite3_finalize(statement_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, std::int64_t value) override {
        db_.check(sqlite3_bind_int64(statement_, index, value));
    }
    void bind(int index, std::string_view text) override {
        db_.check(sqlite3_bind_text(statement_, index, text.data(), length(text.size()),
                                    SQLITE_TRANSIENT));
    }
    void bind(int index, std::span<const std::uint8_t> blob) override {
        // A zero-length blob is still a blob, not NULL: SQLite needs a non-null pointer for it.
        static constexpr std::uint8_t kNothing = 0;
        db_.check(sqlite3_bind_blob(statement_, index, blob.empty() ? &kNothing : blob.data(),
                                    length(blob.size()), SQLITE_TRANSIENT));
    }
    void bindNull(int index) override { db_.check(sqlite3_bind_null(statement_, index)); }
    bool step() override {
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        sqlite3_reset(statement_);
        fail(db_.handle(), code);
    }
    void reset() override { sqlite3_reset(statement_); }
    std::int64_t integer(int column) const override {
        return sqlite3_column_int64(statement_, column);
    }
    std::string text(int column) const override {
        const unsigned char* text = sqlite3_column_text(statement_, column);
        if (text == nullptr) return {};
        return {reinterpret_cast<const char*>(text),
                static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
    }
    std::span<const std::uint8_t> blob(int column) const override {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        if (data == nullptr || size <= 0) return {};
        return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
    }
    bool isNull(int column) const override {
        return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }

  private:
    SqliteDatabase& db_;
    sqlite3_stmt* statement_ = nullptr;
};

// Row by row: SQLite's inserts cost no round trip, and each one tells whether it was new.
class SqliteRecordWriter final : public RecordWriter {
  public:
    SqliteRecordWriter(SqliteDatabase& db, std::int64_t logger)
        : db_(db), insert_(db, "INSERT INTO records (logger, time, bytes) VALUES (?, ?, ?) "
                               "ON CONFLICT DO NOTHING") {
        insert_.bind(1, logger);
    }
    void add(std::int64_t time, std::span<const std::uint8_t> bytes) override {
        insert_.bind(2, time).bind(3, bytes).run();
        added_ += db_.changes();
        insert_.reset();
    }
    std::int64_t finish() override { return added_; }

  private:
    SqliteDatabase& db_;
    Statement insert_;
    std::int64_t added_ = 0;
};

} // namespace

StoreError::Kind SqliteError::kindOf(int code) {
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Kind::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Kind::Damaged;
    default:
        return Kind::Other;
    }
}

SqliteDatabase::SqliteDatabase(const std::string& path, int flags) {
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        const SqliteError error(db_ != nullptr ? sqlite3_extended_errcode(db_) : code,
                                db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
}

SqliteDatabase::~SqliteDatabase() {
    // Every statement is finalized by its own destructor before this runs.
    sqlite3_close(db_);
}

void SqliteDatabase::check(int code) const {
    if (code != SQLITE_OK) fail(db_, code);
}

void SqliteDatabase::exec(const char* sql) {
    check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

std::unique_ptr<StatementImpl> SqliteDatabase::prepare(const char* sql) {
    return std::make_unique<SqliteStatement>(*this, sql);
}

void SqliteDatabase::rollback() noexcept {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteDatabase::beginRead() {
    exec("BEGIN");
    // A deferred transaction takes its snapshot at its first read: take it now.
    integer("SELECT count(*) FROM loggers");
}

void SqliteDatabase::endRead() noexcept {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

std::unique_ptr<RecordWriter> SqliteDatabase::recordWriter(std::int64_t logger) {
    return std::make_unique<SqliteRecordWriter>(*this, logger);
}

std::vector<std::string> SqliteDatabase::integrityProblems() {
    std::vector<std::string> problems;
    Statement check(*this, "PRAGMA integrity_check");
    while (check.step())
        if (const std::string line = check.text(0); line != "ok") problems.push_back(line);
    Statement keys(*this, "PRAGMA foreign_key_check");
    while (keys.step())
        problems.push_back("a row of " + keys.text(0) + " refers to a missing " + keys.text(2));
    return problems;
}

void SqliteDatabase::backupInto(const std::string& file) {
    Statement vacuum(*this, "VACUUM INTO ?");
    vacuum.bind(1, std::string_view(file)).run();
}

} // namespace book
