// SPDX-License-Identifier: GPL-2.0-or-later
// A logger's records read out of the book by offset: one query while reads follow each other, a
// keyset query from the nearest checkpoint for a read elsewhere.
#include "book/booksource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace book {

BookSource::BookSource(Database& db, std::int64_t logger, std::uint32_t first, std::uint32_t last)
    : count_(countRecords(db, logger, first, last)), cursor_(db, logger, first, last) {
    checkpoints_.push_back(Key{});
}

void BookSource::startAt(std::uint64_t index) {
    const std::uint64_t checkpoint =
        std::min<std::uint64_t>(index / kCheckpointEvery, checkpoints_.size() - 1);
    const Key& key = checkpoints_[checkpoint];
    if (key.start) {
        cursor_.restart();
    } else {
        cursor_.restartAfter(key.time, key.bytes);
    }
    ++queries_;
    running_ = true;
    next_ = checkpoint * kCheckpointEvery;
    Record skipped;
    while (next_ < index && step(skipped.data())) {
    }
}

bool BookSource::step(std::uint8_t* out) {
    const std::uint8_t* record = running_ ? cursor_.next() : nullptr;
    if (record == nullptr) {
        running_ = false;
        return false;
    }
    std::memcpy(out, record, records::RECORD_SIZE);
    ++next_;
    // The key after every kCheckpointEvery-th record starts the next checkpoint's query.
    if (next_ % kCheckpointEvery == 0 && next_ / kCheckpointEvery == checkpoints_.size()) {
        Key key;
        key.start = false;
        key.time = cursor_.time();
        std::memcpy(key.bytes.data(), record, records::RECORD_SIZE);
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
    } catch (const StoreError&) {
        running_ = false;
        error = EIO;
        return 0;
    }
    return done;
}

} // namespace book
