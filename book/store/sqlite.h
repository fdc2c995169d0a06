// SPDX-License-Identifier: GPL-2.0-or-later
// The book file's store: a thin owner of SQLite's C API, connections and statements released by
// destructors, and every failing result code turned into one kind of error in one place.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "book/store/database.h"

namespace book {

// A failed SQLite call: the result code (sqlite3_extended_errcode when a connection gave one)
// and the library's text for it.
class SqliteError : public StoreError {
  public:
    SqliteError(int code, const std::string& message)
        : StoreError(kindOf(code), message), code_(code) {}
    int code() const { return code_; }
    // The primary result code (SQLITE_BUSY, SQLITE_CORRUPT, ...) without its extension.
    int primary() const { return code_ & 0xFF; }

  private:
    static Kind kindOf(int code);
    int code_;
};

// One connection to a book file. Opens with sqlite3_open_v2 and `flags`; throws SqliteError when
// it cannot.
class SqliteDatabase final : public Database {
  public:
    SqliteDatabase(const std::string& path, int flags);
    ~SqliteDatabase() override;

    sqlite3* handle() const { return db_; }
    // Throws SqliteError for `code` unless it is SQLITE_OK, with this connection's message.
    void check(int code) const;
    // Runs `ready` before the first statement that writes to the book (again before the next
    // one while it throws); never once it has returned.
    void beforeFirstWrite(std::function<void()> ready) { beforeWrite_ = std::move(ready); }
    // Runs the hook of beforeFirstWrite when `statement` writes.
    void awaitWrite(sqlite3_stmt* statement) {
        if (beforeWrite_ && sqlite3_stmt_readonly(statement) == 0) {
            beforeWrite_();
            beforeWrite_ = nullptr;
        }
    }

    bool onServer() const override { return false; }
    void exec(const char* sql) override;
    std::int64_t changes() const override { return sqlite3_changes64(db_); }
    std::unique_ptr<StatementImpl> prepare(const char* sql) override;
    // BEGIN IMMEDIATE: the write lock at once, so that two writers wait for each other through
    // the busy time-out instead of failing at their first write. It writes nothing yet, so it
    // does not wait for beforeFirstWrite's hook (SQLite counts it as a statement that writes).
    void begin() override {
        check(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    }
    void commit() override { exec("COMMIT"); }
    void rollback() noexcept override;
    void beginRead() override;
    void endRead() noexcept override;
    void scanning(bool on) override;
    void lockLogger(std::int64_t) override {}
    std::unique_ptr<RecordWriter> recordWriter(std::int64_t logger) override;
    std::vector<std::string> integrityProblems() override;
    // VACUUM INTO: one read transaction, the writers go on.
    void backupInto(const std::string& file) override;

  private:
    sqlite3* db_ = nullptr;
    std::function<void()> beforeWrite_;
    // The cache size to set again after a scan, while one runs.
    std::optional<std::int64_t> keptPages_;
};

} // namespace book
