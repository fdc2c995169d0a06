// SPDX-License-Identifier: GPL-2.0-or-later
// The book as a source of records: one logger's point records in time order, read through the
// (logger, time) key so that a time range reads only its own records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "book/store.h"
#include "records/record.h"

namespace book {

// The book's id of the logger `device`, or nothing when the book does not know it.
std::optional<std::int64_t> loggerId(Book& book, const std::string& device);

// The records of logger `logger` whose time is from `first` to `last` (inclusive), in time order;
// records of equal time in the order of their bytes. Reads one row at a time. A stored row that
// is not RECORD_SIZE bytes long (a damaged book) is passed over. Throws SqliteError when the book
// fails; the book must outlive the cursor.
class RecordCursor {
  public:
    RecordCursor(Book& book, std::int64_t logger, std::uint32_t first, std::uint32_t last);

    // The next record (RECORD_SIZE bytes, valid until the next call), or null at the end.
    const std::uint8_t* next();

  private:
    Statement query_;
    std::array<std::uint8_t, records::RECORD_SIZE> record_{};
};

} // namespace book
