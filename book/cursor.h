// SPDX-License-Identifier: GPL-2.0-or-later
// The book as a source of records: the one reader of the records table. One logger's point
// records in time order, read through the (logger, time, bytes) key so that a time range reads
// only its own records, and a read may start again after any record it handed out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "book/store.h"
#include "records/record.h"

namespace book {

// The book's id of the logger `device`, or nothing when the book does not know it.
std::optional<std::int64_t> loggerId(Book& book, const std::string& device);

// How many records of logger `logger` have a time from `first` to `last` (inclusive). A stored
// row that is not RECORD_SIZE bytes long (a damaged book) is not counted. Throws StoreError.
std::uint64_t countRecords(Database& db, std::int64_t logger, std::uint32_t first,
                           std::uint32_t last);

// The time of the last record of logger `logger` before `time`, and of the first one at or after
// it; nothing when there is none. Throws StoreError.
std::optional<std::int64_t> lastTimeBefore(Database& db, std::int64_t logger, std::int64_t time);
std::optional<std::int64_t> firstTimeFrom(Database& db, std::int64_t logger, std::int64_t time);

// The records of logger `logger` whose time is from `first` to `last` (inclusive), in time order;
// records of equal time in the order of their bytes. Reads one row at a time. A stored row that
// is not RECORD_SIZE bytes long (a damaged book) is passed over. Throws StoreError when the book
// fails; the database must outlive the cursor.
class RecordCursor {
  public:
    RecordCursor(Database& db, std::int64_t logger, std::uint32_t first, std::uint32_t last);
    RecordCursor(Book& book, std::int64_t logger, std::uint32_t first, std::uint32_t last)
        : RecordCursor(book.db(), logger, first, last) {}

    // The next record (RECORD_SIZE bytes, valid until the next call), or null at the end.
    const std::uint8_t* next();
    // The time column of the record next() handed out last.
    std::int64_t time() const { return query_->integer(0); }

    // Starts again from the first record of the range.
    void restart();
    // Starts again with the record that follows the record (`time`, `bytes`) in the cursor's
    // order, searching the key rather than stepping over the records before it.
    void restartAfter(std::int64_t time, std::span<const std::uint8_t> bytes);

  private:
    // A read of the whole range; a read from a key on, made at the first restartAfter. The first
    // compares no key per row, which was a fifth of reading a range.
    Statement range_;
    std::optional<Statement> after_;
    Statement* query_ = &range_;
    Database& db_;
    std::int64_t logger_;
    std::uint32_t first_;
    std::uint32_t last_;
};

} // namespace book
