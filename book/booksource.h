// SPDX-License-Identifier: GPL-2.0-or-later
// One logger's records in the book as a source of the record stream: record k of the logger's
// records in (time, bytes) order is bytes 32k to 32k + 31 of the source.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "book/cursor.h"
#include "book/store/database.h"
#include "records/record.h"
#include "records/source.h"

namespace book {

// Reads the records of `logger` whose time is from `first` to `last` (inclusive). The stream
// reads a source from its start once to find its runs, then again to split it, then once more
// from each trip's first record: reads go on through one query as long as they follow each other,
// and a read elsewhere starts a keyset query on the primary key from the nearest checkpoint (the
// key of every kCheckpointEvery-th record, noted as records go by), so that a trip is found
// without reading the records before it.
//
// The caller holds one read transaction on `db` for the source's life: the records cannot change
// under it, so changed() is always empty. A stored row that is not a record long (a damaged
// book) is left out of the size and the reads alike.
class BookSource : public records::RecordSource {
  public:
    static constexpr std::uint64_t kCheckpointEvery = 1024;

    // Counts the records at once; throws StoreError when the book fails.
    BookSource(Database& db, std::int64_t logger, std::uint32_t first, std::uint32_t last);

    std::uint64_t size() const override { return count_ * records::RECORD_SIZE; }
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer, int& error) override;
    std::string changed() const override { return {}; }

    // For the tests: how many keyset queries were started (the first read and every seek).
    std::uint64_t queriesStarted() const { return queries_; }

  private:
    using Record = std::array<std::uint8_t, records::RECORD_SIZE>;
    // The key of record `index - 1`: where a query that hands out record `index` first starts.
    struct Key {
        std::int64_t time = 0;
        Record bytes{};
        bool start = true; // before the first record
    };

    void startAt(std::uint64_t index);
    // The next record of the running query into `out`; false at the end.
    bool step(std::uint8_t* out);

    std::uint64_t count_ = 0;
    RecordCursor cursor_;
    bool running_ = false;
    std::uint64_t next_ = 0; // the index of the record the running query hands out next
    // checkpoints_[c]: the key before record c * kCheckpointEvery, known once read past.
    std::vector<Key> checkpoints_;
    std::uint64_t queries_ = 0;
};

} // namespace book
