// SPDX-License-Identifier: GPL-2.0-or-later
// Values that travel through SQLite in a fixed form: doubles as their shortest exact text (the
// column's REAL affinity stores them as numbers again, and reading a REAL column as text gives
// them back exactly), and columns that may be NULL.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "book/store/database.h"

namespace book {

inline std::string numberText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

inline double readNumber(const Statement& statement, int column) {
    const std::string text = statement.text(column);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

inline void bindNumber(Statement& statement, int index, double value) {
    statement.bind(index, std::string_view(numberText(value)));
}

inline std::optional<std::uint32_t> optionalTime(const Statement& statement, int column) {
    if (statement.isNull(column)) return std::nullopt;
    return static_cast<std::uint32_t>(statement.integer(column));
}

inline std::optional<std::string> optionalText(const Statement& statement, int column) {
    if (statement.isNull(column)) return std::nullopt;
    return statement.text(column);
}

inline void bindOptional(Statement& statement, int index, const std::optional<std::string>& text) {
    if (text) {
        statement.bind(index, std::string_view(*text));
    } else {
        statement.bindNull(index);
    }
}

inline void bindOptional(Statement& statement, int index,
                         const std::optional<std::int64_t>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bindNull(index);
    }
}

} // namespace book
