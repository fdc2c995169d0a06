// SPDX-License-Identifier: GPL-2.0-or-later
// Reading one logger's records out of the book in time order, one row at a time.
#include "book/cursor.h"

#include <algorithm>

namespace book {

std::optional<std::int64_t> loggerId(Book& book, const std::string& device) {
    Statement query(book.db(), "SELECT id FROM loggers WHERE device_id = ?");
    query.bind(1, std::string_view(device));
    if (!query.step()) return std::nullopt;
    return query.integer(0);
}

std::uint64_t countRecords(Database& db, std::int64_t logger, std::uint32_t first,
                           std::uint32_t last) {
    Statement count(db, "SELECT count(*) FROM records WHERE logger = ? AND time BETWEEN ? AND ? "
                        "AND length(bytes) = 32");
    count.bind(1, logger).bind(2, std::int64_t{first}).bind(3, std::int64_t{last});
    count.step();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(count.integer(0), 0));
}

namespace {

std::optional<std::int64_t> timeQuery(Database& db, const char* sql, std::int64_t logger,
                                      std::int64_t time) {
    Statement query(db, sql);
    query.bind(1, logger).bind(2, time);
    if (!query.step() || query.isNull(0)) return std::nullopt;
    return query.integer(0);
}

} // namespace

std::optional<std::int64_t> lastTimeBefore(Database& db, std::int64_t logger, std::int64_t time) {
    return timeQuery(
        db, "SELECT time FROM records WHERE logger = ? AND time < ? ORDER BY time DESC LIMIT 1",
        logger, time);
}

std::optional<std::int64_t> firstTimeFrom(Database& db, std::int64_t logger, std::int64_t time) {
    return timeQuery(
        db, "SELECT time FROM records WHERE logger = ? AND time >= ? ORDER BY time LIMIT 1", logger,
        time);
}

RecordCursor::RecordCursor(Database& db, std::int64_t logger, std::uint32_t first,
                           std::uint32_t last)
    : range_(db, "SELECT time, bytes FROM records WHERE logger = ?1 AND time BETWEEN ?2 AND ?3 "
                 "AND length(bytes) = 32 ORDER BY time, bytes"),
      db_(db), logger_(logger), first_(first), last_(last) {
    range_.integersAndBlobs();
    restart();
}

void RecordCursor::restart() {
    query_ = &range_;
    range_.reset();
    range_.bind(1, logger_).bind(2, std::int64_t{first_}).bind(3, std::int64_t{last_});
}

void RecordCursor::restartAfter(std::int64_t time, std::span<const std::uint8_t> bytes) {
    if (!after_) {
        // The query starts at its key through the primary key: logger = ? and (time, bytes) >
        // (?, ?) are its search, time <= ? its end. A lower bound on time beside them would make
        // SQLite search by time alone and pass over every record from the range's start to the
        // key.
        after_.emplace(db_, "SELECT time, bytes FROM records WHERE logger = ?1 AND (time, bytes) "
                            "> (?2, ?3) AND time <= ?4 AND length(bytes) = 32 ORDER BY time, "
                            "bytes");
        after_->integersAndBlobs();
    }
    query_ = &*after_;
    after_->reset();
    after_->bind(1, logger_).bind(2, time).bind(3, bytes).bind(4, std::int64_t{last_});
}

const std::uint8_t* RecordCursor::next() {
    if (!query_->step()) return nullptr;
    return query_->blob(1).data();
}

} // namespace book
