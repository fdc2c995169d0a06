// SPDX-License-Identifier: GPL-2.0-or-later
// A club's book on a PostgreSQL server, through libpq: statements with the book's `?` parameters
// numbered for the server, results read as text (bytea from its hex form), records in bulk.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/store/database.h"

namespace book {

// Frees a result of libpq.
struct PgResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

// `sql` with its `?` and `?N` parameters as PostgreSQL's $N (a bare `?` takes the largest number
// so far plus one, as in SQLite), quoted text, quoted names and comments left as they are.
// `count` is the largest number.
std::string numberParameters(std::string_view sql, int& count);

// Turns the book's schema steps, written for SQLite, into PostgreSQL's types: BIGINT for
// integers, DOUBLE PRECISION for reals, BYTEA for blobs, text compared byte by byte as in a file
// ("C"), identity columns for SQLite's row ids.
std::string postgresSchema(std::string_view sqlite);

// The bytes of a bytea in PostgreSQL's text form (\x and hex digits).
std::vector<std::uint8_t> byteaBytes(const char* text, std::size_t size);

// The parameters of one statement, in libpq's form.
struct PgParameters {
    std::vector<std::optional<std::string>> values;
    std::vector<Oid> types;
    std::vector<int> formats;
};

// Connects to the server of `uri` (refused with BookError when the URI carries a password, when
// libpq cannot read it or the server cannot be reached); forces TLS to any other computer.
PGconn* connectServer(const std::string& uri);
// The number of tables in the database's current schema, or whether `name` is one of them.
std::int64_t tableCount(Database& db, const char* name);
// Makes the tables of the book, at kSchemaVersion, in the open transaction.
void createTables(Database& db);

class PgDatabase final : public Database {
  public:
    // Takes `connection`, which must be open.
    explicit PgDatabase(PGconn* connection) : connection_(connection) {}
    ~PgDatabase() override { PQfinish(connection_); }

    PGconn* handle() const { return connection_; }
    // Runs `sql` with `parameters`, its rows as text (`resultFormat` 0) or in binary form (1);
    // throws StoreError when the server refuses it.
    PgResult execute(const std::string& sql, const PgParameters& parameters, int resultFormat = 0);
    // Throws StoreError for a result that is not `expected`.
    void check(const PGresult* result, ExecStatusType expected) const;

    bool onServer() const override { return true; }
    void exec(const char* sql) override;
    std::int64_t changes() const override { return changes_; }
    std::unique_ptr<StatementImpl> prepare(const char* sql) override;
    void begin() override { exec("BEGIN"); }
    void commit() override { exec("COMMIT"); }
    void rollback() noexcept override;
    // REPEATABLE READ: one snapshot for the whole transaction.
    void beginRead() override { exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    void endRead() noexcept override { rollback(); }
    void lockLogger(std::int64_t logger) override;
    std::unique_ptr<RecordWriter> recordWriter(std::int64_t logger) override;
    std::vector<std::string> integrityProblems() override;
    // Every table's rows from one snapshot into a new book file, in one transaction there.
    void backupInto(const std::string& file) override;

  private:
    PGconn* connection_;
    std::int64_t changes_ = 0;
    // On a club's book: whether this user's writes are checked logger by logger (unknown
    // until the first lock).
    std::optional<bool> club_;
};

// In a club's book: the server names the author of every note a member writes (see
// postgresclub.cpp). In the open transaction, by the tables' owner.
void guardNoteAuthors(PgDatabase& db);

// The advisory lock that serialises what changes a logger (logger > 0) or the schema (0).
inline constexpr std::int64_t kLockSpace = std::int64_t{0x4B56424B} << 32;

} // namespace book
