// SPDX-License-Identifier: GPL-2.0-or-later
// The store behind every command: one connection to a book, a book file (SQLite) or a server's
// database (PostgreSQL). Commands write SQL that both read the same way (`?` and `?N` parameters,
// ON CONFLICT, RETURNING, COALESCE, CAST) and ask the store for what differs between them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace book {

// A failed call of the store, sorted by what the user can do about it.
class StoreError : public std::runtime_error {
  public:
    enum class Kind {
        Busy,    // another program holds the book
        Damaged, // the book's own structures are broken
        Refused, // the server refused the write to this user (grants, row policies)
        Lost,    // the connection to the server is gone
        Other,
    };
    StoreError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// One prepared statement of one store. Columns and parameters count from 0 and 1.
class StatementImpl {
  public:
    virtual ~StatementImpl() = default;
    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, std::string_view text) = 0;
    virtual void bind(int index, std::span<const std::uint8_t> blob) = 0;
    virtual void bindNull(int index) = 0;
    // A blob that stays as it is until the statement is reset or destroyed: a store may read it
    // in place instead of copying it.
    virtual void bindLasting(int index, std::span<const std::uint8_t> blob) { bind(index, blob); }
    virtual bool step() = 0;
    virtual void reset() = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::span<const std::uint8_t> blob(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    // Says that every column of the statement is an integer or a blob, which a server may then
    // send in its binary form, cheaper to make and to read than text. Call before the first step.
    virtual void integersAndBlobs() {}
};

// Puts one logger's records into the book in bulk: add() each once, then finish() once, which
// tells how many the book did not hold. Lives inside the caller's transaction, which holds the
// logger's lock (lockLogger).
class RecordWriter {
  public:
    virtual ~RecordWriter() = default;
    virtual void add(std::int64_t time, std::span<const std::uint8_t> bytes) = 0;
    virtual std::int64_t finish() = 0;
};

// One connection to a book.
class Database {
  public:
    virtual ~Database() = default;
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // True on a server's book (PostgreSQL), false on a book file.
    virtual bool onServer() const = 0;
    // Runs one or more statements that return no rows of interest.
    virtual void exec(const char* sql) = 0;
    // The first column of the first row of `sql` as an integer (0 when there is no row).
    std::int64_t integer(const char* sql);
    // The rows that the last INSERT, UPDATE or DELETE changed.
    virtual std::int64_t changes() const = 0;
    virtual std::unique_ptr<StatementImpl> prepare(const char* sql) = 0;

    // A write transaction: the file's write lock at once, one transaction on a server.
    virtual void begin() = 0;
    virtual void commit() = 0;
    // Never throws: runs from destructors.
    virtual void rollback() noexcept = 0;
    // A read-only transaction that sees one state of the book until endRead().
    virtual void beginRead() = 0;
    virtual void endRead() noexcept = 0;

    // Says that the reads from here until scanning(false) visit many pages, each once: a book
    // file then keeps only a few of them in memory, as mapping in fresh memory for every page
    // read costs more than reading it. Pages the transaction changed stay in memory.
    virtual void scanning(bool) {}

    // Serialises the writes to one logger's records and flights between connections, until the
    // transaction ends (nothing to do on a file, whose writer holds the whole book).
    virtual void lockLogger(std::int64_t logger) = 0;
    virtual std::unique_ptr<RecordWriter> recordWriter(std::int64_t logger) = 0;
    // The store's own check of its structures and references, one text per problem.
    virtual std::vector<std::string> integrityProblems() = 0;
    // Writes one state of the whole book, as it is while other programs go on writing, into the
    // book file `file`, which exists and is empty.
    virtual void backupInto(const std::string& file) = 0;
};

// Database::scanning for the life of the object.
class Scan {
  public:
    explicit Scan(Database& db) : db_(db) { db_.scanning(true); }
    ~Scan() {
        try {
            db_.scanning(false);
        } catch (const StoreError&) {
            // The store keeps more pages than it needs; the command goes on.
        }
    }
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

  private:
    Database& db_;
};

// A statement of whichever store `db` is.
class Statement {
  public:
    Statement(Database& db, const char* sql) : impl_(db.prepare(sql)) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        impl_->bind(index, value);
        return *this;
    }
    Statement& bind(int index, std::string_view text) {
        impl_->bind(index, text);
        return *this;
    }
    Statement& bind(int index, std::span<const std::uint8_t> blob) {
        impl_->bind(index, blob);
        return *this;
    }
    Statement& bindNull(int index) {
        impl_->bindNull(index);
        return *this;
    }
    // bind() of a blob that the caller keeps unchanged until reset() or the statement's end.
    Statement& bindLasting(int index, std::span<const std::uint8_t> blob) {
        impl_->bindLasting(index, blob);
        return *this;
    }
    // See StatementImpl::integersAndBlobs.
    Statement& integersAndBlobs() {
        impl_->integersAndBlobs();
        return *this;
    }
    // Steps once: true when a row is ready, false when the statement is done.
    bool step() { return impl_->step(); }
    // Steps a statement that returns no row.
    void run() { step(); }
    // Makes the statement ready to run again, its bindings kept.
    void reset() { impl_->reset(); }

    std::int64_t integer(int column) const { return impl_->integer(column); }
    std::string text(int column) const { return impl_->text(column); }
    std::span<const std::uint8_t> blob(int column) const { return impl_->blob(column); }
    bool isNull(int column) const { return impl_->isNull(column); }

  private:
    std::unique_ptr<StatementImpl> impl_;
};

inline std::int64_t Database::integer(const char* sql) {
    Statement statement(*this, sql);
    return statement.step() ? statement.integer(0) : 0;
}

// A write transaction, rolled back on destruction unless commit() ran.
class Transaction {
  public:
    explicit Transaction(Database& db) : db_(db) { db_.begin(); }
    ~Transaction() {
        if (open_) db_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        db_.commit();
        open_ = false;
    }

  private:
    Database& db_;
    bool open_ = true;
};

// One read transaction for the holder's life: every read sees the same state of the book,
// whatever another kvbook adds meanwhile.
class ReadTransaction {
  public:
    explicit ReadTransaction(Database& db) : db_(db) { db_.beginRead(); }
    ~ReadTransaction() { db_.endRead(); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    Database& db_;
};

} // namespace book
