// SPDX-License-Identifier: GPL-2.0-or-later
// The SQLite store: result codes become SqliteError with the connection's own message.
#include "book/store/sqlite.h"

#include <limits>
#include <string>
#include <vector>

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
    void bindLasting(int index, std::span<const std::uint8_t> blob) override {
        static constexpr std::uint8_t kNothing = 0;
        db_.check(sqlite3_bind_blob(statement_, index, blob.empty() ? &kNothing : blob.data(),
                                    length(blob.size()), SQLITE_STATIC));
    }
    void bindNull(int index) override { db_.check(sqlite3_bind_null(statement_, index)); }
    bool step() override {
        db_.awaitWrite(statement_);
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

// Rows many to a statement: one INSERT of a statement's worth of rows costs SQLite's start and
// end of a statement once instead of once per record, which was most of a first import. Rows
// wait in the writer's own buffer until a statement's worth has come, or finish(). SQLite keeps
// the pages that such a statement changes, to undo it alone, in memory up to 64 KiB and in a
// temporary file beyond: 64 records change a few pages of the default 4 KiB, and larger pages
// (16 KiB) cost thousands of writes to that file in an import.
class SqliteRecordWriter final : public RecordWriter {
  public:
    SqliteRecordWriter(SqliteDatabase& db, std::int64_t logger)
        : db_(db), many_(prepare(db, manyRows())), one_(prepare(db, rowsSql(1))) {
        db_.check(sqlite3_bind_int64(many_.get(), 1, logger));
        db_.check(sqlite3_bind_int64(one_.get(), 1, logger));
    }
    void add(std::int64_t time, std::span<const std::uint8_t> bytes) override {
        rows_.push_back({time, bytes_.size(), bytes.size()});
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        if (rows_.size() == kRows) flush();
    }
    std::int64_t finish() override {
        flush();
        return added_;
    }

  private:
    struct Row {
        std::int64_t time;
        std::size_t at;
        std::size_t size;
    };
    static constexpr std::size_t kRows = 64;

    static std::string rowsSql(std::size_t rows) {
        std::string sql = "INSERT INTO records (logger, time, bytes) VALUES ";
        for (std::size_t row = 0; row < rows; ++row)
            sql += (row == 0 ? "" : ", ") + ("(?1, ?" + std::to_string(2 * row + 2) + ", ?" +
                                             std::to_string(2 * row + 3) + ")");
        return sql + " ON CONFLICT DO NOTHING";
    }
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    using Prepared = std::unique_ptr<sqlite3_stmt, Finalize>;

    static Prepared prepare(SqliteDatabase& db, const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        db.check(sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &statement, nullptr));
        return Prepared(statement);
    }
    static const std::string& manyRows() {
        static const std::string sql = rowsSql(kRows);
        return sql;
    }
    // Binds `row` as the statement's row number `index` (from 0). The bytes stay in the buffer
    // until the statement has run: SQLite reads them there rather than copying each record.
    void bindRow(sqlite3_stmt* statement, std::size_t index, const Row& row) {
        const int first = static_cast<int>(2 * index + 2);
        static constexpr std::uint8_t kNothing = 0;
        db_.check(sqlite3_bind_int64(statement, first, row.time));
        db_.check(sqlite3_bind_blob(statement, first + 1,
                                    row.size == 0 ? &kNothing : bytes_.data() + row.at,
                                    length(row.size), SQLITE_STATIC));
    }
    void run(sqlite3_stmt* statement) {
        db_.awaitWrite(statement);
        const int code = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (code != SQLITE_DONE) fail(db_.handle(), code);
        added_ += db_.changes();
    }
    void flush() {
        if (rows_.size() == kRows) {
            for (std::size_t k = 0; k < kRows; ++k)
                bindRow(many_.get(), k, rows_[k]);
            run(many_.get());
        } else {
            for (const Row& row : rows_) {
                bindRow(one_.get(), 0, row);
                run(one_.get());
            }
        }
        rows_.clear();
        bytes_.clear();
    }

    SqliteDatabase& db_;
    Prepared many_;
    Prepared one_;
    std::vector<Row> rows_;
    std::vector<std::uint8_t> bytes_;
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
    // One thread uses a connection: SQLite need not lock it around every call, which cost a
    // tenth of an import's instructions.
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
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
    if (!beforeWrite_) {
        check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
        return;
    }
    // One statement at a time, as sqlite3_exec runs them, so that the first that writes waits.
    for (const char* next = sql; next != nullptr && *next != '\0';) {
        sqlite3_stmt* raw = nullptr;
        check(sqlite3_prepare_v2(db_, next, -1, &raw, &next));
        if (raw == nullptr) continue; // white space or a comment
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw,
                                                                              sqlite3_finalize);
        awaitWrite(raw);
        int code = SQLITE_ROW;
        while (code == SQLITE_ROW)
            code = sqlite3_step(raw);
        if (code != SQLITE_DONE) fail(db_, code);
    }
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

void SqliteDatabase::scanning(bool on) {
    // A cache of a few pages recycles their memory; the one set before comes back afterwards.
    // SQLite keeps changed pages beyond the limit (it writes them to the log early when it
    // needs room), so a scan inside a write transaction stays correct.
    if (on) {
        if (!keptPages_) keptPages_ = integer("PRAGMA cache_size");
        exec("PRAGMA cache_size = 32");
    } else if (keptPages_) {
        exec(("PRAGMA cache_size = " + std::to_string(*keptPages_)).c_str());
        keptPages_.reset();
    }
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
