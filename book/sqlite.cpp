// SPDX-License-Identifier: GPL-2.0-or-later
// The SQLite wrapper: result codes become SqliteError with the connection's own message.
#include "book/sqlite.h"

#include <limits>

namespace book {

namespace {

// The connection's extended code is used only when its primary part matches `code`, so an error
// left by an earlier call is not reported. For example, code 5 (SQLITE_BUSY) with extended 517
// gives 517 & 0xFF == 5, a match. Otherwise the library's generic text for `code` is used.
[[noreturn]] void fail(sqlite3* db, int code) {
    if (db != nullptr && sqlite3_errcode(db) == (code & 0xFF))
        throw SqliteError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    throw SqliteError(code, sqlite3_errstr(code));
}

// SQLite takes byte counts as int. Sizes above INT_MAX throw SQLITE_TOOBIG instead of being
// truncated by the cast.
int length(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw SqliteError(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG));
    return static_cast<int>(size);
}

} // namespace

Database::Database(const std::string& path, int flags) {
    // sqlite3_open_v2 may return a handle even when it fails: the message is read from it, then it
    // is closed. The destructor never runs for a throwing constructor, so this is the only
    // release.
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        const SqliteError error(db_ != nullptr ? sqlite3_extended_errcode(db_) : code,
                                db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    // Turns on extended result codes, so errors carry the extended code that
    // SqliteError::primary() masks.
    sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() {
    // Every statement is finalized by its own destructor before this runs.
    sqlite3_close(db_);
}

void Database::check(int code) const {
    if (code != SQLITE_OK) fail(db_, code);
}

void Database::exec(const char* sql) {
    check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

std::int64_t Database::integer(const char* sql) {
    Statement statement(*this, sql);
    // 0 is returned both for no row and for a NULL or zero value, because sqlite3_column_int64
    // reads NULL as 0.
    return statement.step() ? statement.integer(0) : 0;
}

Statement::Statement(Database& db, const char* sql) : db_(db) {
    // A length of -1 reads `sql` up to its NUL. Only the first statement is prepared, and any text
    // after it is ignored.
    db_.check(sqlite3_prepare_v2(db_.handle(), sql, -1, &statement_, nullptr));
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    db_.check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    db_.check(
        sqlite3_bind_text(statement_, index, text.data(), length(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
    // A zero-length blob is still a blob, not NULL: SQLite needs a non-null pointer for it.
    static constexpr std::uint8_t kNothing = 0;
    db_.check(sqlite3_bind_blob(statement_, index, blob.empty() ? &kNothing : blob.data(),
                                length(blob.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bindNull(int index) {
    db_.check(sqlite3_bind_null(statement_, index));
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // Reset before throwing, so the statement leaves its failed state and can be run again.
    sqlite3_reset(statement_);
    fail(db_.handle(), code);
}

void Statement::reset() {
    sqlite3_reset(statement_);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const {
    // NULL gives an empty string, the same as empty text; isNull() tells them apart.
    const unsigned char* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) return {};
    // The length is read after sqlite3_column_text, so it counts the bytes of the text just
    // converted.
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::span<const std::uint8_t> Statement::blob(int column) const {
    // The span points into SQLite's memory: valid only until the next step, reset or finalize of
    // this statement.
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    // NULL and an empty blob both give an empty span.
    if (data == nullptr || size <= 0) return {};
    return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // The ROLLBACK result is ignored: a destructor must not throw.
    if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    // open_ is cleared only after COMMIT succeeds. If COMMIT throws, the destructor still rolls
    // back.
    db_.exec("COMMIT");
    open_ = false;
}

} // namespace book
