// SPDX-License-Identifier: GPL-2.0-or-later
// A thin owner of SQLite's C API: connections and statements released by destructors, and every
// failing result code turned into one kind of error in one place.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace book {

// A failed SQLite call: the result code (sqlite3_extended_errcode when a connection gave one)
// and the library's text for it.
class SqliteError : public std::runtime_error {
  public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    // The primary result code (SQLITE_BUSY, SQLITE_CORRUPT, ...) without its extension.
    int primary() const { return code_ & 0xFF; }

  private:
    int code_;
};

// One connection. Opens with sqlite3_open_v2 and `flags`; throws SqliteError when it cannot.
class Database {
  public:
    Database(const std::string& path, int flags);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs one or more statements that return no rows of interest.
    void exec(const char* sql);
    // The first column of the first row of `sql` as an integer (0 when there is no row).
    std::int64_t integer(const char* sql);
    // Throws SqliteError for `code` unless it is SQLITE_OK, with this connection's message.
    void check(int code) const;
    std::int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    std::int64_t changes() const { return sqlite3_changes64(db_); }

  private:
    sqlite3* db_ = nullptr;
};

// One prepared statement. Columns and parameters count from 0 and 1 as in the C API.
class Statement {
  public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::span<const std::uint8_t> blob);
    Statement& bindNull(int index);
    // Steps once: true when a row is ready, false when the statement is done.
    bool step();
    // Steps a statement that returns no row.
    void run() { step(); }
    // Makes the statement ready to run again, its bindings kept.
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::span<const std::uint8_t> blob(int column) const;
    bool isNull(int column) const;

  private:
    Database& db_;
    sqlite3_stmt* statement_ = nullptr;
};

// BEGIN IMMEDIATE on construction (the write lock at once, so that two writers wait for each
// other through the busy time-out instead of failing at their first write); ROLLBACK on
// destruction unless commit() ran.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& db_;
    bool open_ = true;
};

} // namespace book
