// SPDX-License-Identifier: GPL-2.0-or-later
// Tables for a terminal that fit its width: columns that matter most are kept, the others left
// out (all shown when wide), and long texts shortened with "…" before a kept column is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace logbook {

// The width kvbook's tables fit unless --wide is given.
inline constexpr std::size_t kTableWidth = 100;

struct TableColumn {
    std::string heading; // names its unit where it has one ("Alt ft")
    bool right = false;  // numbers and times are right-aligned
    // 0 for a column always shown; columns of higher levels are left out first to fit the width.
    int level = 0;
    // A text column (a place, a name) that may be shortened to `minWidth` characters to fit.
    std::size_t minWidth = 0;
    // Longer texts of it are shortened to this width before any column is left out (0: none).
    std::size_t softWidth = 0;
};

// The display width of UTF-8 text: one column per character (code point).
std::size_t displayWidth(const std::string& text);

// Lays out `rows` (each with a field per column; a shorter row is padded with empty fields) under
// their headings, columns two spaces apart, lines ended by "\n" without trailing blanks. Unless
// `wide`, while the table is wider than `width`: columns are shortened to their soft width, then
// left out from the highest level down, then shortened down to their least width. Returns the
// table's text.
std::string layoutTable(const std::vector<TableColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows, bool wide,
                        std::size_t width = kTableWidth);

} // namespace logbook
