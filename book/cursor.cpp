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

RecordCursor::RecordCursor(Book& book, std::int64_t logger, std::uint32_t first, std::uint32_t last)
    : query_(book.db(), "SELECT bytes FROM records WHERE logger = ? AND time BETWEEN ? AND ? "
                        "ORDER BY time, bytes") {
    query_.bind(1, logger).bind(2, std::int64_t{first}).bind(3, std::int64_t{last});
}

const std::uint8_t* RecordCursor::next() {
    while (query_.step()) {
        const std::span<const std::uint8_t> bytes = query_.blob(0);
        if (bytes.size() != record_.size()) continue;
        std::copy(bytes.begin(), bytes.end(), record_.begin());
        return record_.data();
    }
    return nullptr;
}

} // namespace book
