// SPDX-License-Identifier: GPL-2.0-or-later
// A logger's records read out of the book by offset: one query while reads follow each other, a
// keyset query from the nearest checkpoint for a read elsewhere.
#include "book/booksource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace book {

namespace {

std::uint64_t countRecords(Database& db, std::int64_t logger, std::uint32_t first,
                           std::uint32_t last) {
    Statement count(db, "SELECT count(*) FROM records WHERE logger = ? AND time BETWEEN ? AND ? "
                        "AND length(bytes) = 32");
    count.bind(1, logger).bind(2, std::int64_t{first}).bind(3, std::int64_t{last});
    count.step();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(count.integer(0), 0));
}

} // namespace

BookSource::BookSource(Database& db, std::int64_t logger, std::uint32_t first, std::uint32_t last)
    : logger_(logger), first_(first), last_(last), count_(countRecords(db, logger, first, last)),
      // The query starts at its key through the primary key: logger = ? and (time, bytes) > (?, ?)
      // are its search, time <= ? its end. A lower bound on time beside them would make SQLite
      // search by time alone and pass over every record from the window's start to the key.
      query_(db, "SELECT time, bytes FROM records WHERE logger = ?1 AND (time, bytes) > (?2, ?3) "
                 "AND time <= ?4 AND length(bytes) = 32 ORDER BY time, bytes") {
    checkpoints_.push_back(Key{});
}

void BookSource::startAt(std::uint64_t index) {
    const std::uint64_t checkpoint =
        std::min<std::uint64_t>(index / kCheckpointEvery, checkpoints_.size() - 1);
    const Key& key = checkpoints_[checkpoint];
    query_.reset();
    // Before the first record: (first, empty bytes), which every record of time `first` follows.
    query_.bind(1, logger_).bind(2, key.start ? std::int64_t{first_} : key.time);
    query_.bind(3,
                std::span<const std::uint8_t>(key.bytes.data(), key.start ? 0 : key.bytes.size()));
    query_.bind(4, std::int64_t{last_});
    ++queries_;
    running_ = true;
    next_ = checkpoint * kCheckpointEvery;
    Record skipped;
    while (next_ < index && step(skipped.data())) {
    }
}

bool BookSource::step(std::uint8_t* out) {
    if (!running_ || !query_.step()) {
        running_ = false;
        return false;
    }
    const std::span<const std::uint8_t> bytes = query_.blob(1);
    std::memcpy(out, bytes.data(), records::RECORD_SIZE);
    ++next_;
    // The key after every kCheckpointEvery-th record starts the next checkpoint's query.
    if (next_ % kCheckpointEvery == 0 && next_ / kCheckpointEvery == checkpoints_.size()) {
        Key key;
        key.start = false;
        key.time = query_.integer(0);
        std::memcpy(key.bytes.data(), bytes.data(), records::RECORD_SIZE);
        checkpoints_.push_back(key);
    }
    return true;
}

std::size_t BookSource::read(std::uint64_t offset, std::span<std::uint8_t> buffer, int& error) {
    // The stream reads whole records from record boundaries.
    if (offset % records::RECORD_SIZE != 0) {
        error = EINVAL;
        return 0;
    }
    std::uint64_t index = offset / records::RECORD_SIZE;
    std::size_t done = 0;
    try {
        if (index < count_ && (!running_ || next_ != index)) startAt(index);
        while (done + records::RECORD_SIZE <= buffer.size() && index < count_) {
            if (!step(buffer.data() + done)) break;
            done += records::RECORD_SIZE;
            ++index;
        }
    } catch (const SqliteError&) {
        running_ = false;
        error = EIO;
        return 0;
    }
    return done;
}

} // namespace book
